#include "package/text_decoding.h"

#include "base/code_page.h"
#include "base/unicode.h"

namespace package {
namespace {

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The named code page, or a refusal. Its bytes are ASCII digits in any code page the
// package could name, so they are read before anything is decoded.
std::optional<unsigned> NamedCodePage(const TUpdObject& root, std::string& refusal) {
    const TUpdObject* content = root.FindChild("Content");
    const TUpdObject* named = content ? content->FindChild(kCodePageValue) : nullptr;
    if (!named) return std::nullopt;
    const std::string& text = named->Value;
    unsigned number = 0;
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text) {
        if (c < '0' || c > '9') digits = false;
        else number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || number == 0 || number > 65535) {
        refusal = "the content value \"CodePage\" (\"" + base::ShowableText(text) + "\") is not a code page number";
        return std::nullopt;
    }
    if (!base::IsUsableCodePage(number)) {
        refusal = "the content value \"CodePage\" names the code page " + std::to_string(number) +
                  ", which this system cannot read";
        return std::nullopt;
    }
    return number;
}

// The names of node's ancestors below the root, joined by "\\": where a refused text is.
std::string PathOf(const TUpdObject& node) {
    std::string path;
    for (const TUpdObject* up = node.Parent; up && up->Parent; up = up->Parent)
        path = path.empty() ? up->Name : up->Name + "\\" + path;
    return path;
}

// Decodes node and its descendants in place; a refusal when a text is not valid in the
// code page. Runs at every start on every node, so nothing is built unless refused.
std::optional<std::string> DecodeNode(TUpdObject& node, unsigned codePage, bool strict) {
    for (std::string* text : {&node.Name, &node.Value}) {
        if (IsAscii(*text)) continue;  // the same in every code page we accept
        std::optional<std::string> utf8 = base::DecodeCodePage(*text, codePage, strict);
        if (!utf8) {
            const std::string what = text == &node.Name ? "the name" : "the value of \"" + node.Name + "\"";
            const std::string path = PathOf(node);
            return what + " \"" + base::ShowableText(*text) + "\"" + (path.empty() ? "" : " below \"" + path + "\"") +
                   " is not a text of code page " + std::to_string(codePage);
        }
        *text = std::move(*utf8);
    }
    for (auto& child : node.Children)
        if (std::optional<std::string> refusal = DecodeNode(*child, codePage, strict)) return refusal;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DecodePackageTexts(TUpdObject& root, unsigned fallbackCodePage) {
    std::string refusal;
    const std::optional<unsigned> named = NamedCodePage(root, refusal);
    if (!refusal.empty()) return refusal;
    const unsigned codePage = named ? *named : fallbackCodePage;
    return DecodeNode(root, codePage, named.has_value());
}

}  // namespace package
