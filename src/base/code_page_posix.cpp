// Code pages through glibc's iconv, under the names it gives Windows' code pages.
#include <errno.h>
#include <iconv.h>

#include <stdexcept>

#include "base/code_page.h"
#include "base/code_page_shared.h"

namespace base {
namespace {

std::string IconvName(unsigned codePage) {
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
    case 874: return "WINDOWS-874";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    default: return "CP" + std::to_string(codePage);
    }
}

// The double-byte code pages: there a byte that starts no character may be a lead byte
// whose trail went missing, and a lone byte says nothing of its own.
bool IsDoubleByte(unsigned codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (Valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts from the front of in as far as it can; false at a sequence it cannot
    // convert, with in then starting there.
    bool Convert(std::string_view& in, std::string& out) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[256];
        while (!in.empty()) {
            char* from = const_cast<char*>(in.data());
            size_t left = in.size();
            char* to = buffer;
            size_t room = sizeof buffer;
            const size_t done = iconv(handle_, &from, &left, &to, &room);
            const int error = errno;
            out.append(buffer, static_cast<size_t>(to - buffer));
            in.remove_prefix(in.size() - left);
            if (done != static_cast<size_t>(-1)) continue;
            if (error != E2BIG) return false;  // EILSEQ, or EINVAL for a sequence cut short at the end
        }
        return true;
    }

private:
    iconv_t handle_;
};

}  // namespace

bool IsUsableCodePage(unsigned codePage) {
    return codePage == code_page::kUtf8 || code_page::KeepsAscii(codePage);
}

std::optional<std::string> code_page::SystemDecode(std::string_view bytes, unsigned codePage, bool strict) {
    Converter converter("UTF-8", IconvName(codePage));
    if (!converter.Valid()) return std::nullopt;
    std::string out;
    while (!converter.Convert(bytes, out)) {
        if (strict) return std::nullopt;
        // As Windows' tables: an undefined byte of a single-byte code page stands for the
        // character of its own number; in a double-byte one the replacement character.
        const auto byte = static_cast<unsigned char>(bytes.front());
        out += IsDoubleByte(codePage) ? std::string("\xEF\xBF\xBD") : Utf8(std::u16string(1, char16_t{byte}));
        bytes.remove_prefix(1);
    }
    return out;
}

std::string EncodeCodePage(std::string_view utf8, unsigned codePage, std::optional<UnencodableCharacter>& failure) {
    failure = code_page::FirstNonUtf8(utf8);
    if (failure) return {};
    if (codePage == code_page::kUtf8) return std::string(utf8);
    Converter converter(IconvName(codePage), "UTF-8");
    if (!converter.Valid()) throw std::invalid_argument("the code page " + std::to_string(codePage) + " is not known here");
    failure = code_page::FirstC1Control(utf8);
    if (failure) return {};
    std::string out;
    std::string_view rest = utf8;
    if (converter.Convert(rest, out)) return out;
    const size_t length = code_page::SequenceLength(static_cast<unsigned char>(rest.front()));
    failure = UnencodableCharacter{std::string(rest.substr(0, length)), utf8.size() - rest.size()};
    return {};
}

}  // namespace base
