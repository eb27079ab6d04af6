/*
 * Copies a window's rectangle from the screen into a memory bitmap, reads that back as 24-bit rows
 * and writes them behind the two BMP headers. SaveWindowScreenshot does the capture and hands the
 * bitmap to SaveBitmapFile, which converts it and turns an exception from writing the file into
 * false. ArtifactFile builds a path on its own, apart from the capture.
 */
#include "platform/screenshot.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/file_stream.h"
#include "base/little_endian.h"
#include "platform/win_handles.h"
#include "support/windows_path.h"

namespace {

constexpr size_t kFileHeaderSize = 14;

// The bitmap as a 24-bit BMP file.
bool SaveBitmapFile(HBITMAP bitmap, const std::string& path) {
    BITMAP shape{};
    if (!bitmap || !GetObjectA(bitmap, sizeof shape, &shape)) return false;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = shape.bmWidth;
    // A positive height means rows from the bottom up, both to GetDIBits and in the file's header.
    header.biHeight = shape.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each row is padded to whole 32-bit words: a width of 5 is 120 bits, which rounds up to 4
    // words or 16 bytes.
    uint32_t stride = ((static_cast<uint32_t>(shape.bmWidth) * 24 + 31) / 32) * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(shape.bmHeight));
    int got = 0;
    {
        platform::WindowDC screen(nullptr);
        got = GetDIBits(screen.Get(), bitmap, 0, static_cast<UINT>(shape.bmHeight), pixels.data(),
                        reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    }
    if (got != shape.bmHeight) return false;

    std::vector<uint8_t> file{'B', 'M'};
    base::AppendLE32(file, static_cast<uint32_t>(kFileHeaderSize + sizeof header + pixels.size()));
    base::AppendLE32(file, 0);
    base::AppendLE32(file, static_cast<uint32_t>(kFileHeaderSize + sizeof header));
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    file.insert(file.end(), h, h + sizeof header);
    file.insert(file.end(), pixels.begin(), pixels.end());
    try {
        base::FileStream out = base::FileStream::Create(path);
        out.Write(file.data(), file.size());
        out.Close();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool SaveWindowScreenshot(HWND hwnd, const std::string& path) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r) || r.right <= r.left || r.bottom <= r.top) return false;
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    platform::WindowDC screen(nullptr);
    platform::MemoryDC memory(CreateCompatibleDC(screen.Get()));
    platform::Bitmap picture(CreateCompatibleBitmap(screen.Get(), width, height));
    if (!memory || !picture) return false;
    {
        // The selection lasts for this block only, because GetDIBits in SaveBitmapFile needs a
        // bitmap that is not selected into a device context.
        platform::SelectScope select(memory.Get(), picture.Get());
        if (!BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), r.left, r.top, SRCCOPY)) return false;
    }
    return SaveBitmapFile(picture.Get(), path);
}

std::string ArtifactFile(const std::string& name) {
    const char* folder = std::getenv("UPD_ARTIFACTS");
    if (!folder || !*folder) return std::string();
    return WindowsPath(folder) + "\\" + name + ".bmp";
}
