#pragma once
// A small, valid PE32+ program file for tests of the seal and the bundle: headers of
// 0x400 bytes, file alignment 0x200, section alignment 0x1000, and the sections asked
// for, each filled with its own byte. A ".updseal" section is made open, listing the
// given features, as the real program is built.
#include <cstdint>
#include <string>
#include <vector>

namespace tiny_pe {

struct SectionDesc {
    std::string name;
    uint32_t size;
};

struct Options {
    std::vector<SectionDesc> sections = {{".text", 0x300}, {".updseal", 8192}, {".rdata", 0x100}};
    std::vector<std::string> features = {"codepage"};
};

std::vector<uint8_t> Build(const Options& options = {});

}  // namespace tiny_pe
