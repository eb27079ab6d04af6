#pragma once
// Builds packages for tests: byte-exact records for the reader's edge cases, and whole
// trees through the project's own writer.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/upd_object.h"

// Raw decompressed record bytes, field by field, exactly as a test spells them.
class RecordBytes {
public:
    RecordBytes& Short(const std::string& stored);  // short length + bytes as given
    RecordBytes& Long(int32_t length, const std::string& stored);  // 255, long length, bytes
    RecordBytes& Text(const std::string& plain);  // scrambled, in the form the writer picks
    RecordBytes& Int32(int32_t value);
    RecordBytes& Raw(const std::string& bytes);
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// A zlib stream of raw at the given level.
std::string Zlib(const std::string& raw, int level = 6);
// A zlib stream of the parts in order, each its bytes followed by that many zero bytes,
// made a piece at a time, so that a test can build a small file that inflates to
// gigabytes without holding them.
std::string ZlibWithZeros(const std::vector<std::pair<std::string, int64_t>>& parts, int level = 9);

// A node for building trees in tests.
struct NodeDesc {
    std::string name;
    std::string value;
    std::string data;
    std::vector<NodeDesc> children;
};
std::unique_ptr<package::TUpdContent> MakeTree(const NodeDesc& root);

// The content values of a package that passes the start-up checks.
std::vector<std::pair<std::string, std::string>> ValidContentValues();
// The same with each of overrides set (added when it is not among them).
std::vector<std::pair<std::string, std::string>> ContentValuesWith(
    const std::vector<std::pair<std::string, std::string>>& overrides);
// A root with "Content" (the given values) and "Files" (the given entries).
NodeDesc PackageDesc(const std::vector<std::pair<std::string, std::string>>& content,
                     const std::vector<NodeDesc>& files);
// The package file bytes of a tree, made by the project's writer.
std::string PackageBytes(const package::TUpdObject& root, int level = 6);
std::string PackageBytes(const NodeDesc& root, int level = 6);

// size bytes that do not deflate away, the same for every call (a fixed seed).
std::string NoiseBytes(size_t size);
