#include "updpack/host.h"

namespace updpack {

int64_t WriteWholeFile(const std::string& path, const std::function<void(OutputFile&)>& write) {
    std::string scratch;
    try {
        // Leaving this block closes the scratch file, also before the catch removes it.
        OutputFile out = OutputFile::CreateScratchBeside(path);
        scratch = out.Path();
        write(out);
        const int64_t size = out.Size();
        out.Close();
        RenameOnto(scratch, path);
        return size;
    } catch (...) {
        if (!scratch.empty()) RemoveFileQuietly(scratch);
        throw;
    }
}

}  // namespace updpack
