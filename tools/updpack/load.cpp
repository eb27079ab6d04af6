/*
 * Loads a package in steps that each throw with the path and the reason, so a caller gets a whole
 * tree or an exception, never null. The order matters: the file's kind is tested before the reader
 * runs, and the texts are decoded before the acceptance check sees them.
 */
#include "updpack/load.h"

#include <optional>
#include <stdexcept>

#include "package/package_checks.h"
#include "package/reader.h"
#include "package/text_decoding.h"
#include "updpack/file_kind.h"
#include "updpack/host.h"
#include "updpack/package_text.h"

namespace updpack {

std::unique_ptr<package::TUpdContent> LoadPackageFile(const std::string& path) {
    // A file that is plainly something else is named for what it is.
    if (std::optional<std::string> kind = NotAPackage(path))
        throw std::runtime_error("cannot load package '" + path + "': it is " + *kind);
    package::LoadResult loaded = package::LoadPackage(path);
    if (!loaded.root) throw std::runtime_error("cannot load package '" + path + "': " + ConsoleText(loaded.failure));
    if (std::optional<std::string> problem = package::DecodePackageTexts(*loaded.root, kDefaultCodePage))
        throw std::runtime_error("cannot load package '" + path + "': " + ConsoleText(*problem));
    // A member is not moved implicitly on return, and a unique_ptr cannot be copied, so the move
    // has to be spelled out.
    return std::move(loaded.root);
}

std::unique_ptr<package::TUpdContent> LoadAcceptedPackage(const std::string& path) {
    std::unique_ptr<package::TUpdContent> root = LoadPackageFile(path);
    if (std::optional<std::string> problem = package::FindPackageProblem(*root))
        throw std::runtime_error("the wizard would refuse '" + path + "': " + ConsoleText(*problem));
    return root;
}

}  // namespace updpack
