#pragma once
// Runs the real updpack program (updpack.exe beside the test under Windows) and
// collects its exit code and output.
#include <string>
#include <vector>

struct ToolResult {
    int exitCode = -1;
    std::string out;  // stdout, with "\r\n" turned into "\n"
    std::string err;  // stderr, likewise
};

ToolResult RunUpdpack(const std::vector<std::string>& args);

#ifndef _WIN32
// Runs updpack with stdout and stderr on a pseudo-terminal; gives what it wrote there.
ToolResult RunUpdpackOnTerminal(const std::vector<std::string>& args);
#endif
