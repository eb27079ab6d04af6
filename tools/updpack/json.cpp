/*
 * Turns a JSON tree into text by a recursive walk that decides for each object or array whether it
 * stands on one line; the library's own dump writes the scalars and keys alone. Text that may not
 * be UTF-8 has to go through JsonText on its way into the tree, because dump throws on a string
 * that is not valid UTF-8.
 */
#include "updpack/json.h"

#include "base/unicode.h"

namespace updpack {
namespace {

bool HoldsOnlyScalars(const Json& container) {
    for (const Json& item : container)
        if (item.is_structured()) return false;
    return true;
}

// A scalar or a key as JSON text, with everything outside printable ASCII escaped.
std::string Scalar(const Json& value) { return value.dump(-1, ' ', true); }

void Write(const Json& value, int depth, int oneLineDepth, const std::string& indent, std::string& out) {
    if (!value.is_structured()) {
        out += Scalar(value);
        return;
    }
    const bool object = value.is_object();
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    const bool oneLine = depth >= oneLineDepth || HoldsOnlyScalars(value);
    const std::string inner = indent + "  ";
    out += object ? '{' : '[';
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += oneLine ? ", " : ",";
        if (!oneLine) out += "\n" + inner;
        if (object) out += Scalar(it.key()) + ": ";
        // Passing 0 makes every depth below pass the test, so nothing inside a one-line container
        // breaks the line.
        Write(*it, depth + 1, oneLine ? 0 : oneLineDepth, inner, out);
    }
    if (!oneLine) out += "\n" + indent;
    out += object ? '}' : ']';
}

}  // namespace

Json JsonText(std::string_view text) { return base::ShowableText(text); }

std::string JsonDocument(const Json& document, int oneLineDepth) {
    std::string out;
    Write(document, 0, oneLineDepth, "", out);
    return out + "\n";
}

}  // namespace updpack
