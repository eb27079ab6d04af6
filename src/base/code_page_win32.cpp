// Code pages through the system's own tables, with no best-fit substitutes.
#include <windows.h>

#include <stdexcept>

#include "base/code_page.h"
#include "base/code_page_shared.h"

namespace base {
namespace {

std::optional<std::wstring> ToWide(std::string_view bytes, unsigned codePage, bool strict) {
    // MultiByteToWideChar fails on a length of 0, so an empty text must be answered here or it
    // would count as undecodable.
    if (bytes.empty()) return std::wstring();
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted and nulls inside the text survive.
    const int wide = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    // In strict mode a sequence the code page does not define ends here, as does a code page the
    // system cannot convert.
    if (wide <= 0) return std::nullopt;
    std::wstring text(static_cast<size_t>(wide), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), wide) != wide) return std::nullopt;
    return text;
}

// The text in codePage, or nothing when a character had no byte form of its own.
std::optional<std::string> FromWide(std::wstring_view text, unsigned codePage) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    // Not for UTF-8: Windows rejects the usedDefault pointer for it, which is why EncodeCodePage
    // returns UTF-8 texts before it gets here.
    const int narrow =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &usedDefault);
    if (narrow <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<size_t>(narrow), '\0');
    if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), narrow, nullptr,
                            &usedDefault) != narrow ||
        usedDefault)
        return std::nullopt;
    return out;
}

}  // namespace

bool IsUsableCodePage(unsigned codePage) {
    if (codePage == code_page::kUtf8) return true;
    // KeepsAscii decodes through DecodeCodePage and so comes back to SystemDecode below; the
    // cheaper tests go first.
    return codePage <= 0xFFFF && IsValidCodePage(codePage) && code_page::KeepsAscii(codePage);
}

// Strict still lets 0x81 in 1252 through as U+0081; DecodeCodePage refuses it afterwards.
std::optional<std::string> code_page::SystemDecode(std::string_view bytes, unsigned codePage, bool strict) {
    const std::optional<std::wstring> wide = ToWide(bytes, codePage, strict);
    if (!wide) return std::nullopt;
    return Utf8(*wide);
}

std::string EncodeCodePage(std::string_view utf8, unsigned codePage, std::optional<UnencodableCharacter>& failure) {
    failure = code_page::FirstNonUtf8(utf8);
    if (failure) return {};
    if (codePage == code_page::kUtf8) return std::string(utf8);
    if (!IsValidCodePage(codePage))
        throw std::invalid_argument("the code page " + std::to_string(codePage) + " is not known here");
    // Has to come before the conversion, which would write U+0081 in 1252 as the byte 0x81 without
    // reporting a failure.
    failure = code_page::FirstC1Control(utf8);
    if (failure) return {};
    if (std::optional<std::string> out = FromWide(Wide(utf8), codePage)) return *out;
    // Which character failed: one at a time, only on this rare path.
    for (size_t i = 0; i < utf8.size();) {
        // The text is known to be well-formed UTF-8 here, so each step takes one whole character.
        // "aą" in 1252: "a" passes at 0, then "ą" (two bytes) fails with offset 1.
        const size_t length = code_page::SequenceLength(static_cast<unsigned char>(utf8[i]));
        if (!FromWide(Wide(utf8.substr(i, length)), codePage)) {
            failure = UnencodableCharacter{std::string(utf8.substr(i, length)), i};
            return {};
        }
        i += length;
    }
    failure = UnencodableCharacter{std::string(utf8.substr(0, 1)), 0};  // a failure no single character makes
    return {};
}

}  // namespace base
