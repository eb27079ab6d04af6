// updpack seal, and verify --exe: a copy of the setup program that accepts one package
// only, and the check of a package against such a program.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "base/file_stream.h"
#include "package/format.h"
#include "package/seal.h"
#include "updpack/commands.h"
#include "updpack/host.h"
#include "updpack/sha256.h"

namespace updpack {
namespace {

package::seal::Digest FileDigest(const std::string& path) {
    base::FileStream in = base::FileStream::OpenRead(path, base::Share::Read);
    return Sha256OfStream(in);
}

}  // namespace

int RunSeal(const std::string& program, const std::string& package, const std::string& output) {
    // Only a package the wizard accepts is worth sealing.
    RunVerify(package);
    base::FileStream in = base::FileStream::OpenRead(program, base::Share::Read);
    unsigned char mz[2] = {};
    if (in.Read(mz, 2) != 2 || mz[0] != 'M' || mz[1] != 'Z')
        throw std::runtime_error("'" + program + "' is not a Windows program");
    if (package::seal::CertificateTableStart(in) >= 0)
        throw std::runtime_error("'" + program + "' is already signed: seal the unsigned program, then sign the result");
    if (package::seal::ReadSeal(in).state != package::seal::SealState::Unsealed)
        throw std::runtime_error("'" + program + "' is already sealed: seal the original setup program");
    const package::seal::Digest digest = FileDigest(package);

    WriteWholeFile(output, [&](OutputFile& out) {
        std::vector<unsigned char> buffer(package::format::kPiece);
        in.Seek(0);
        while (size_t got = in.Read(buffer.data(), buffer.size())) out.Write(buffer.data(), got);
        std::vector<uint8_t> tail(package::seal::PaddingBefore(in.Size()), 0);
        std::vector<uint8_t> trailer = package::seal::MakeTrailer(digest);
        tail.insert(tail.end(), trailer.begin(), trailer.end());
        out.Write(tail.data(), tail.size());
    });
    std::printf("%s: sealed to %s (SHA-256 %s); sign it now\n", output.c_str(), package.c_str(), HexDigest(digest).c_str());
    return 0;
}

void CheckSealedTo(const std::string& package, const std::string& program) {
    base::FileStream in = base::FileStream::OpenRead(program, base::Share::Read);
    package::seal::Seal seal = package::seal::ReadSeal(in);
    if (seal.state == package::seal::SealState::Unsealed)
        throw std::runtime_error("'" + program + "' is not sealed: it accepts any valid package");
    if (seal.state == package::seal::SealState::Damaged)
        throw std::runtime_error("'" + program + "' has a damaged seal (" + seal.problem + "): it accepts no package");
    const package::seal::Digest digest = FileDigest(package);
    if (digest != seal.digest)
        throw std::runtime_error("'" + program + "' is sealed to another package (SHA-256 " + HexDigest(seal.digest) +
                                 ", this one is " + HexDigest(digest) + ")");
    std::printf("%s: sealed to this package\n", program.c_str());
}

}  // namespace updpack
