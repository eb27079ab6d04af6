#pragma once
// The one way updpack's commands load a package: as the wizard does, but keeping the
// reason when it fails.
#include <memory>
#include <string>

#include "package/upd_object.h"

namespace updpack {

// The package at path, loaded by LoadPackage, its texts decoded to UTF-8 with the code
// page it names or else Windows-1252 (kDefaultCodePage). Throws a one-line std::runtime_error
// "cannot load package 'PATH': REASON" when it cannot be loaded, where the reason says
// what the file is when it plainly is no package, and otherwise what the reader found
// wrong and where (the field and its decompressed offset).
std::unique_ptr<package::TUpdContent> LoadPackageFile(const std::string& path);
// The same, checked as the wizard checks a package, saying nothing; throws "the wizard
// would refuse 'PATH': WHY" when it would.
std::unique_ptr<package::TUpdContent> LoadAcceptedPackage(const std::string& path);

}  // namespace updpack
