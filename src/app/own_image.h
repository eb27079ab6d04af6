#pragma once
// What this program carries in its own image, read from memory as the loader mapped it
// (never from the program's file, which may have been replaced since): its seal, and in a
// bundled program its package and loose files.
#include <cstdint>
#include <span>

#include "package/seal.h"

namespace app {

// The features this program installs right; the open seal section lists them, so that
// updpack refuses to bind it to a package that uses another.
inline constexpr const char* kSupportedFeatures[] = {"codepage",     "emptyfiles", "keep",
                                                     "machine-wide", "appliesto",  "remove"};

struct OwnImage {
    package::seal::Seal seal;
    // A bundled program's package section (the package from its start, then the loose
    // files where the seal says); empty otherwise. Every loose file lies inside it.
    std::span<const uint8_t> packageSection;
    // The image's headers name a certificate table: the program file carries a signature.
    bool carriesSignature = false;
    std::span<const uint8_t> Package() const { return packageSection.first(seal.packageSize); }
};

// Read once, on the first call. An image whose seal does not read, or an open seal in a
// program file that ends with a seal of the earlier form, gives SealState::Damaged.
const OwnImage& ReadOwnImage();

}  // namespace app
