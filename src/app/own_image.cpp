#include "app/own_image.h"

#include <windows.h>

#include <array>

#include "base/file_stream.h"
#include "base/little_endian.h"
#include "package/pe_image.h"
#include "platform/application.h"

namespace app {

namespace {

// The seal section, open as built; updpack seal and bundle fill it in a copy. "used"
// keeps it through the compiler's optimisation (LTO too); the linker's section garbage
// collection keeps it because Read() takes its address. Its bytes are read through the
// image, never through the name, which the compiler would fold to the open constant.
__attribute__((section(".updseal"), used)) const std::array<uint8_t, package::seal::kCapacity> kOwnSeal =
    package::seal::OpenSection(kSupportedFeatures);

package::seal::Seal Damaged(std::string problem) {
    package::seal::Seal seal;
    seal.state = package::seal::SealState::Damaged;
    seal.problem = std::move(problem);
    return seal;
}

OwnImage Read() {
    namespace pe = package::pe;
    namespace seal = package::seal;
    OwnImage own;
    try {
        const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
        // The loader mapped the image by these headers; SizeOfImage says how far it reaches.
        const uint32_t peAt = base::LoadLE32(base + 0x3C);
        if (peAt > pe::kPageSize - 128) throw pe::PeError("the program's headers are out of place");
        const std::span<const uint8_t> image(base, base::LoadLE32(base + peAt + 24 + 56));
        const pe::Image headers = pe::Parse(image, pe::Layout::Mapped);
        own.carriesSignature = headers.Signed();
        const pe::Section* sealSection = headers.Find(seal::kSealSection);
        if (!sealSection) return {Damaged("the program has no seal section"), {}};
        const std::span<const uint8_t> sealBytes = pe::SectionBytes(image, *sealSection, pe::Layout::Mapped);
        // One object fills the section: the header that names it must lead to it.
        if (sealBytes.data() != kOwnSeal.data()) return {Damaged("the seal section is not the program's own"), {}};
        own.seal = seal::ReadSeal(sealBytes);
        if (own.seal.state == seal::SealState::Bundled) {
            const pe::Section* packageSection = headers.Find(seal::kPackageSection);
            if (!packageSection) return {Damaged("the bundled program has no package section"), {}};
            own.packageSection = pe::SectionBytes(image, *packageSection, pe::Layout::Mapped);
            bool inside = own.seal.packageSize <= own.packageSection.size();
            for (const seal::LooseFile& f : own.seal.loose)
                inside = inside && f.offset <= own.packageSection.size() && f.size <= own.packageSection.size() - f.offset;
            if (!inside) return {Damaged("the bundled package does not lie inside its section"), {}};
        }
    } catch (const std::exception& e) {
        return {Damaged(std::string("the program's image does not read: ") + e.what()), {}};
    }
    if (own.seal.state != package::seal::SealState::Unsealed) return own;
    // An open seal and an old trailer at the end of the file: sealed the earlier way,
    // which no longer counts. Reading the file can only refuse more, never accept.
    try {
        base::FileStream self = base::FileStream::OpenRead(platform::App().ExeName(), base::Share::ReadWrite);
        if (package::seal::HasOldTrailer(self))
            return {Damaged("the program file ends with a seal of an earlier form; seal the program again"), {}};
    } catch (const std::exception& e) {
        return {Damaged(std::string("the program file cannot be read: ") + e.what()), {}};
    }
    return own;
}

}  // namespace

const OwnImage& ReadOwnImage() {
    static const OwnImage own = Read();
    return own;
}

}  // namespace app
