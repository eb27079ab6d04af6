#pragma once
// The loose files of a sealed or a bundled program, as the installation run opens them.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "install/installation.h"
#include "package/seal.h"

namespace app {

// Beside the program, each hashed through the handle it is then copied from (held
// without sharing in between) and refused unless size and SHA-256 are those sealed.
class SealedLooseFiles final : public install::LooseFiles {
public:
    SealedLooseFiles(std::string programFolder, std::vector<package::seal::LooseFile> sealed)
        : folder_(std::move(programFolder)), sealed_(std::move(sealed)) {}
    std::unique_ptr<base::Stream> Open(size_t index, const std::string& bareName) override;
    // The sealed size, without hashing the file: the run refuses one of another size.
    std::optional<int64_t> Size(size_t index, const std::string& bareName) override;

private:
    std::string folder_;
    std::vector<package::seal::LooseFile> sealed_;
};

// In a bundled program's package section; nothing beside the program is looked at.
class BundledLooseFiles final : public install::LooseFiles {
public:
    BundledLooseFiles(std::span<const uint8_t> section, std::vector<package::seal::LooseFile> bundled)
        : section_(section), bundled_(std::move(bundled)) {}
    std::unique_ptr<base::Stream> Open(size_t index, const std::string& bareName) override;
    std::optional<int64_t> Size(size_t index, const std::string& bareName) override;

private:
    std::span<const uint8_t> section_;
    std::vector<package::seal::LooseFile> bundled_;
};

}  // namespace app
