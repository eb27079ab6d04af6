#include "platform/bitmap.h"

#include <cstdint>
#include <vector>

#include "platform/file_stream.h"

namespace platform {

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

constexpr size_t kFileHeaderSize = 14;

}  // namespace

Bitmap CopyBitmap(HBITMAP bitmap) {
    if (!bitmap) return Bitmap();
    return Bitmap(static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)));
}

bool SaveBitmapFile(HBITMAP bitmap, const std::string& path) {
    BITMAP shape{};
    if (!bitmap || !GetObjectA(bitmap, sizeof shape, &shape)) return false;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = shape.bmWidth;
    header.biHeight = shape.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    uint32_t stride = ((static_cast<uint32_t>(shape.bmWidth) * 24 + 31) / 32) * 4;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(shape.bmHeight));
    HDC screen = GetDC(nullptr);
    int got = GetDIBits(screen, bitmap, 0, static_cast<UINT>(shape.bmHeight), pixels.data(),
                        reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (got != shape.bmHeight) return false;

    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    Put32(file, static_cast<uint32_t>(kFileHeaderSize + sizeof header + pixels.size()));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(kFileHeaderSize + sizeof header));
    const auto* h = reinterpret_cast<const unsigned char*>(&header);
    file.insert(file.end(), h, h + sizeof header);
    file.insert(file.end(), pixels.begin(), pixels.end());
    try {
        FileStream out = FileStream::Create(path);
        out.Write(file.data(), file.size());
        out.Close();
        return true;
    } catch (...) {
        return false;
    }
}

bool SaveWindowScreenshot(HWND hwnd, const std::string& path) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r) || r.right <= r.left || r.bottom <= r.top) return false;
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    WindowDC screen(nullptr);
    MemoryDC memory(CreateCompatibleDC(screen.Get()));
    Bitmap picture(CreateCompatibleBitmap(screen.Get(), width, height));
    if (!memory || !picture) return false;
    {
        SelectScope select(memory.Get(), picture.Get());
        if (!BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), r.left, r.top, SRCCOPY)) return false;
    }
    return SaveBitmapFile(picture.Get(), path);
}

}  // namespace platform
