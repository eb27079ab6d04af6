#define _CRT_RAND_S  // rand_s: random numbers from the system's generator
#include "install/write_access.h"

#include <windows.h>

#include <cstdlib>

#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/final_path.h"
#include "platform/win_handles.h"

namespace install {

namespace {

// A name no one can guess and prepare in advance (a link or a file of that name).
std::string UnpredictableName() {
    unsigned int parts[4] = {};
    for (unsigned int& part : parts)
        if (rand_s(&part) != 0) part = static_cast<unsigned int>(GetTickCount() ^ GetCurrentProcessId());
    std::string name = "~upd";
    for (unsigned int part : parts) name += base::HexNumber(part, 8);
    return name + ".tmp";
}

}  // namespace

FolderWriteAccess CanCreateFilesIn(const std::string& folder) {
    const std::string base = base::IncludeTrailingPathDelimiter(folder);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string path = base + UnpredictableName();
        // CREATE_NEW: never opens a file that is there already, so nothing existing is
        // changed; DELETE_ON_CLOSE: the system removes it even if we die before closing.
        platform::FileHandle file(CreateFileW(base::Wide(platform::LongPathOf(path)).c_str(), GENERIC_WRITE | DELETE, 0,
                                              nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_FLAG_DELETE_ON_CLOSE,
                                              nullptr));
        if (file) return FolderWriteAccess::Allowed;
        switch (GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FolderWriteAccess::AccessDenied;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            continue;  // another name
        default:
            return FolderWriteAccess::OtherError;
        }
    }
    return FolderWriteAccess::OtherError;
}

}  // namespace install
