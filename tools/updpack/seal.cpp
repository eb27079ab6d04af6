// updpack seal and bundle, and verify --exe: a copy of the setup program bound to one
// package (sealed: the package beside it; bundled: the package inside it), and the
// check of such a program against its package.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/file_stream.h"
#include "base/paths.h"
#include "base/view_stream.h"
#include "package/features.h"
#include "package/format.h"
#include "package/package_checks.h"
#include "package/pe_image.h"
#include "package/reader.h"
#include "package/seal.h"
#include "updpack/commands.h"
#include "updpack/host.h"
#include "updpack/load.h"
#include "updpack/manifest.h"
#include "updpack/package_text.h"
#include "updpack/sha256.h"

namespace updpack {
namespace {

namespace pe = package::pe;
namespace seal = package::seal;

// Reads the file into memory in one go, because its callers hash the bytes, parse them or patch
// them in place. A read that gives fewer bytes than the file's size is an error, so a digest is
// not taken over part of a file.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    base::FileStream in = base::FileStream::OpenRead(path, base::Share::Read);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.Size()));
    if (in.Read(bytes.data(), bytes.size()) != bytes.size()) throw std::runtime_error("cannot read '" + path + "'");
    return bytes;
}

Sha256Digest DigestOf(std::span<const uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// A program file with its headers read and its seal section found.
struct Program {
    // ReadProgram fills these in order, each from the one before. In a Program it returns,
    // sealSection is not null; the section belongs to the image and is not owned here.
    std::vector<uint8_t> bytes;
    pe::Image image;
    const pe::Section* sealSection = nullptr;
    seal::Seal seal;
};

// Does not judge the seal: a damaged or absent one comes back as p.seal.state, because sealing
// needs an unsealed program and checking needs a sealed or bundled one. It throws where the file
// cannot be read, is no program image or has no seal section.
Program ReadProgram(const std::string& path) {
    Program p;
    p.bytes = ReadWholeFile(path);
    try {
        p.image = pe::Parse(p.bytes, pe::Layout::File);
    } catch (const pe::PeError& e) {
        throw std::runtime_error("'" + path + "' is not a Windows program this tool reads: " + e.what());
    }
    p.sealSection = p.image.Find(seal::kSealSection);
    if (!p.sealSection)
        throw std::runtime_error("'" + path + "' has no seal section: it is a setup program built before seals " +
                                 "lived in the program, too old for any package; use one of this version");
    p.seal = seal::ReadSeal(pe::SectionBytes(p.bytes, *p.sealSection, pe::Layout::File));
    return p;
}

// The loose entries' files: the bare file name in folder, each of which must be there.
struct LooseSource {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The result follows the order of seal::LooseEntries. That order matters, since a seal's loose
// records are later matched to entries by position. The entry 'Media\Intro.avi' is looked for as
// Intro.avi directly in folder.
std::vector<LooseSource> ReadLooseFiles(const package::TUpdObject& root, const std::string& folder) {
    std::vector<LooseSource> files;
    for (const package::TUpdObject* entry : seal::LooseEntries(root)) {
        const std::string name = base::ExtractFileName(package::EntryPath(entry->Name));
        const std::string path = ResolvePath(folder, name);
        // Tested before reading so that the message can name the entry and the option that helps,
        // not just a file that failed to open.
        if (!IsFile(path))
            throw std::runtime_error("the loose entry '" + ConsoleText(entry->Name) + "' needs its file '" + path +
                                     "', which is not there (--loose-dir DIR says where the loose files are)");
        files.push_back({path, ReadWholeFile(path)});
    }
    if (files.size() > seal::kMaxLooseFiles)
        throw std::runtime_error("the package names " + std::to_string(files.size()) + " loose entries; a seal holds " +
                                 std::to_string(seal::kMaxLooseFiles) + " at most");
    return files;
}

// An explicit folder wins; otherwise the loose files are expected beside the package. FolderOf
// gives an empty text for a package named without a folder, which becomes "." for the current one.
std::string LooseFolder(const std::string& package, const std::string& looseDir) {
    if (!looseDir.empty()) return looseDir;
    const std::string folder = FolderOf(package);
    return folder.empty() ? "." : folder;
}

// The loose entries' files as the manifest names them: each loose entry's `source`,
// whatever its file name. A maker's loose files lie wherever the manifest keeps them,
// not in one folder under the names the wizard looks for.
std::vector<LooseSource> ReadLooseFilesOfManifest(const package::TUpdObject& root, const std::string& manifestPath) {
    const Manifest manifest = ReadManifest(manifestPath);
    std::vector<LooseSource> files;
    for (const package::TUpdObject* entry : seal::LooseEntries(root)) {
        const std::string path = package::EntryPath(entry->Name);
        // The comparison is exact, letter case included. It works for a manifest written with "/"
        // because reading it has already turned destinations to "\". The outer loop goes over the
        // package's entries, so the result has their order and not the manifest's.
        auto item = std::find_if(manifest.files.begin(), manifest.files.end(), [&](const ManifestEntry& e) {
            return e.kind == ManifestEntry::Kind::Loose && e.path == path;
        });
        if (item == manifest.files.end())
            throw std::runtime_error("the loose entry '" + ConsoleText(entry->Name) + "' is not a loose item of '" +
                                     manifestPath + "': was the package built from another manifest?");
        // A manifest may leave out a loose item's source, as building does not demand one. Here
        // the file's bytes are needed, so the gap becomes an error.
        if (item->source.empty())
            throw std::runtime_error("'" + manifestPath + "' gives the loose entry '" + ConsoleText(entry->Name) +
                                     "' no source (" + item->where + "): add source = \"...\" or use --loose-dir DIR");
        if (!IsFile(item->source))
            throw std::runtime_error("the loose entry '" + ConsoleText(entry->Name) + "' needs its file '" +
                                     item->source + "', which is not there (" + item->where + ")");
        files.push_back({item->source, ReadWholeFile(item->source)});
    }
    if (files.size() > seal::kMaxLooseFiles)
        throw std::runtime_error("the package names " + std::to_string(files.size()) + " loose entries; a seal holds " +
                                 std::to_string(seal::kMaxLooseFiles) + " at most");
    return files;
}

// Compares the features the package uses with those recorded in the program's own seal section.
// The first one missing is named in the error; with none missing the call does nothing.
void CheckFeatures(const std::string& program, const seal::Seal& s, const package::TUpdObject& root) {
    if (std::optional<std::string> missing = package::MissingFeature(package::FeaturesUsed(root), s.features))
        throw std::runtime_error("'" + program + "' is too old for this package: it does not support the feature '" +
                                 *missing + "' that the package uses");
}

}  // namespace

// Binds a copy of the program to the package in three stages: check package and program, change
// the program's bytes in memory, write the output. The output is written after every check has
// passed, so a refusal leaves no half-made program, and o.program is only read.
int RunSeal(const SealOptions& o) {
    // Only a package the wizard accepts is worth binding a program to; the one line at the
    // end says what came of it, not a verdict before the program is written.
    std::unique_ptr<package::TUpdContent> root = LoadAcceptedPackage(o.package);
    Program p = ReadProgram(o.program);
    // Any change to a signed program breaks its signature, so signing has to come last.
    if (p.image.Signed())
        throw std::runtime_error("'" + o.program + "' is already signed: " + (o.bundle ? "bundle" : "seal") +
                                 " the unsigned program, then sign the result");
    // Comes before the general test below, which would also catch a damaged seal but call the
    // program already sealed and lose the reason.
    if (p.seal.state == seal::SealState::Damaged)
        throw std::runtime_error("'" + o.program + "' has a damaged seal section (" + p.seal.problem + ")");
    // An unsealed program must also end where its last section's data ends. Extra bytes behind
    // that point mean something was appended to it, so it is not taken as an original.
    if (p.seal.state != seal::SealState::Unsealed || p.image.EndOfSectionData() != p.bytes.size())
        throw std::runtime_error("'" + o.program + "' is already sealed or bundled: use the original setup program");
    CheckFeatures(o.program, p.seal, *root);

    // The digest covers the package file byte for byte, not the objects loaded from it, so a
    // rebuilt package with other bytes no longer fits the seal even if it installs the same files.
    const std::vector<uint8_t> packageBytes = ReadWholeFile(o.package);
    // With a manifest given, its sources are used and o.looseDir is not looked at.
    const std::vector<LooseSource> loose = o.manifest.empty()
                                               ? ReadLooseFiles(*root, LooseFolder(o.package, o.looseDir))
                                               : ReadLooseFilesOfManifest(*root, o.manifest);
    // Starts from the program's own seal to keep what it records about itself, such as its
    // features; the fields that name the package are replaced below.
    seal::Seal s = p.seal;
    s.state = o.bundle ? seal::SealState::Bundled : seal::SealState::Sealed;
    s.packageSize = packageBytes.size();
    s.digest = DigestOf(packageBytes);
    s.loose.clear();
    if (o.bundle) {
        // The package section: the package, then each loose file at an 8-byte boundary.
        std::vector<uint8_t> section = packageBytes;
        for (const LooseSource& f : loose) {
            // Rounds the size up to a multiple of 8 with zero bytes: 13 becomes (13 + 7) / 8 * 8 =
            // 16, while 16 stays 16.
            section.resize((section.size() + 7) / 8 * 8, 0);
            // section.size() is taken after the padding and before the file is added, so it is the
            // file's offset from the start of the section. CheckProgram cuts the file out again
            // with this offset and size.
            s.loose.push_back({DigestOf(f.bytes), section.size(), f.bytes.size()});
            section.insert(section.end(), f.bytes.begin(), f.bytes.end());
        }
        // Added up in 64 bits so that a large package cannot wrap the sum round to a small one.
        // The extra page leaves room for rounding the new section up.
        if (p.image.sizeOfImage + uint64_t{section.size()} + pe::kPageSize >= pe::kMaxImageSize)
            throw std::runtime_error("'" + o.package + "' is too large to bundle: the program would reach 2 GiB; ship " +
                                     "it beside a sealed program instead (updpack seal)");
        try {
            pe::AddSection(p.bytes, seal::kPackageSection, section);
        } catch (const pe::PeError& e) {
            throw std::runtime_error("cannot bundle '" + o.program + "': " + e.what());
        }
    } else {
        // The files stay outside the program, so the offset is 0 and only digest and size bind
        // them.
        for (const LooseSource& f : loose) s.loose.push_back({DigestOf(f.bytes), 0, f.bytes.size()});
    }
    // The seal section stays where it is; only its bytes change.
    const std::vector<uint8_t> sealBytes = seal::WriteSeal(s);
    // Both sizes limit the space: bytes beyond rawSize are not in the file, bytes beyond
    // virtualSize are not part of the section in memory. With 512 raw and 300 virtual, a seal may
    // take 300.
    if (std::min(p.sealSection->rawSize, p.sealSection->virtualSize) < sealBytes.size())
        throw std::runtime_error("'" + o.program + "' has a seal section too small for this seal");
    // p.sealSection was read before AddSection ran, so this relies on a new section leaving the
    // file offsets of the old ones alone.
    std::copy(sealBytes.begin(), sealBytes.end(), p.bytes.begin() + p.sealSection->rawPointer);
    // The checksum covers the whole file, so it has to follow the last change to p.bytes.
    pe::UpdateChecksum(p.bytes);

    // As build does: a missing folder for the output is made.
    if (!FolderOf(o.output).empty() && !IsFolder(FolderOf(o.output))) CreateFolders(FolderOf(o.output));
    WriteWholeFile(o.output, [&](OutputFile& out) { out.Write(p.bytes.data(), p.bytes.size()); });
    std::printf("%s: %s %s (SHA-256 %s, %zu loose file%s); sign it now\n", o.output.c_str(),
                o.bundle ? "bundled with" : "sealed to", o.package.c_str(), HexDigest(s.digest).c_str(), loose.size(),
                loose.size() == 1 ? "" : "s");
    return 0;
}

// Checks that program accepts exactly this package and its loose files. Both branches fill root
// and looseBytes, from the program's own section or from files on disk, and the tests after them
// are shared. Success prints one line; each mismatch throws. For a bundled program package may be
// empty and looseDir is not used.
void CheckProgram(const std::string& program, const std::string& package, const std::string& looseDir) {
    Program p = ReadProgram(program);
    if (p.seal.state == seal::SealState::Damaged)
        throw std::runtime_error("'" + program + "' has a damaged seal (" + p.seal.problem + "): it accepts no package");
    // An unsealed program names no package, so there is nothing to compare; this is reported as an
    // error rather than as a pass.
    if (p.seal.state == seal::SealState::Unsealed)
        throw std::runtime_error("'" + program + "' is not sealed: it accepts any valid package");

    std::unique_ptr<package::TUpdContent> root;
    // These spans own nothing: they point into p.bytes for a bundled program and into looseFiles
    // for a sealed one. Both must stay alive and unchanged until the last comparison.
    std::vector<std::span<const uint8_t>> looseBytes;
    std::vector<LooseSource> looseFiles;
    if (p.seal.state == seal::SealState::Bundled) {
        const pe::Section* section = p.image.Find(seal::kPackageSection);
        if (!section) throw std::runtime_error("'" + program + "' is bundled but holds no package section");
        const std::span<const uint8_t> bytes = pe::SectionBytes(p.bytes, *section, pe::Layout::File);
        // Must come before first(), whose behaviour is undefined for a count beyond the span. The
        // section may be longer than the package, since loose files follow it.
        if (p.seal.packageSize > bytes.size()) throw std::runtime_error("'" + program + "': the package is cut short");
        const std::span<const uint8_t> embedded = bytes.first(p.seal.packageSize);
        // Compared before the package is parsed, so that altered bytes are reported as such and
        // not as a reading error.
        if (DigestOf(embedded) != p.seal.digest)
            throw std::runtime_error("'" + program + "': the bundled package is not the one its seal names");
        // A bundled program is complete by itself. A package named as well is only compared by
        // digest with the seal.
        if (!package.empty() && DigestOf(ReadWholeFile(package)) != p.seal.digest)
            throw std::runtime_error("'" + program + "' is bundled with another package than '" + package + "'");
        base::ViewStream stream(embedded);
        package::LoadResult loaded = package::LoadPackage(stream, program);
        if (!loaded.root) throw std::runtime_error("'" + program + "': the bundled package cannot be read: " +
                                                   ConsoleText(loaded.failure));
        root = std::move(loaded.root);
        // A package that loads can still break the wizard's rules, so this is a separate test with
        // its own message.
        if (std::optional<std::string> problem = package::FindPackageProblem(*root))
            throw std::runtime_error("the wizard would refuse the package bundled in '" + program + "': " +
                                     ConsoleText(*problem));
        for (const seal::LooseFile& f : p.seal.loose) {
            // Written as a subtraction because offset + size could overflow; the first test keeps
            // the subtraction from going below zero. In a section of 100 bytes, offset 90 with
            // size 20 fails, as 20 is more than the 10 left.
            if (f.offset > bytes.size() || f.size > bytes.size() - f.offset)
                throw std::runtime_error("'" + program + "': a bundled loose file lies outside its section");
            looseBytes.push_back(bytes.subspan(f.offset, f.size));
        }
    } else {
        if (package.empty()) throw std::runtime_error("'" + program + "' is sealed: name its package too");
        LoadAcceptedPackage(package);  // verify has said so already; this only refuses
        const std::vector<uint8_t> bytes = ReadWholeFile(package);
        // The size is compared first, so a package of another length is refused without being
        // hashed for the test.
        if (bytes.size() != p.seal.packageSize || DigestOf(bytes) != p.seal.digest)
            throw std::runtime_error("'" + program + "' is sealed to another package (SHA-256 " +
                                     HexDigest(p.seal.digest) + ", this one is " + HexDigest(DigestOf(bytes)) + ")");
        root = LoadPackageFile(package);
        looseFiles = ReadLooseFiles(*root, LooseFolder(package, looseDir));
        // The spans are taken once looseFiles is complete, as growing or replacing it would leave
        // them pointing at freed memory.
        for (const LooseSource& f : looseFiles) looseBytes.push_back(f.bytes);
    }
    CheckFeatures(program, p.seal, *root);
    const std::vector<const package::TUpdObject*> entries = seal::LooseEntries(*root);
    // Entries, seal records and file bytes must be equal in number, because the loop below uses
    // one index for all three.
    if (entries.size() != p.seal.loose.size() || looseBytes.size() != entries.size())
        throw std::runtime_error("'" + program + "': its seal lists " + std::to_string(p.seal.loose.size()) +
                                 " loose files, the package names " + std::to_string(entries.size()));
    // Record i belongs to entry i: RunSeal wrote the records in the order of seal::LooseEntries,
    // and no file name is compared. Swapping two loose files of different content therefore fails
    // even if both are present.
    for (size_t i = 0; i < entries.size(); ++i)
        if (looseBytes[i].size() != p.seal.loose[i].size || DigestOf(looseBytes[i]) != p.seal.loose[i].digest)
            throw std::runtime_error("'" + program + "': the loose file of '" + ConsoleText(entries[i]->Name) +
                                     "' is not the one sealed");
    std::printf("%s: %s this package (%s, %zu loose file%s checked)\n", program.c_str(),
                p.seal.state == seal::SealState::Bundled ? "bundled with" : "sealed to",
                ConsoleText(root->GetContentValue("Title")).c_str(), entries.size(), entries.size() == 1 ? "" : "s");
}

}  // namespace updpack
