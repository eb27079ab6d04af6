/*
 * Parses a JSON text by recursive descent into a tree of JsonValue, which tests then walk by
 * member name or index. A single position moves forward through the text: Value picks the kind by
 * the first character and calls itself for items and members, and any fault ends the parse with an
 * exception. The result holds its own copies, so it may outlive the text.
 */
#include "tools/json_reader.h"

#include <stdexcept>

namespace {

// Good for one text: Document is called once, and the position never goes back.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue Document() {
        JsonValue v = Value();
        // Blanks such as a final newline may follow the value, but nothing else may.
        Blank();
        if (at_ != text_.size()) Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }
    void Blank() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Skips blanks before it looks, and these stay skipped even when c is not there.
    bool Take(char c) {
        Blank();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    bool Word(std::string_view w) {
        // substr stops at the end of the text, so a word cut short simply does not match. What
        // follows the word is not looked at: "nullx" gives Null here, and the caller then fails on
        // the x.
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    JsonValue Value() {
        Blank();
        if (at_ >= text_.size()) Fail("unexpected end");
        JsonValue v;
        char c = text_[at_];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++at_;
            // The empty object is handled first because the loop below demands a member in each
            // round. That is also why a trailing comma fails: after {"a":1, a name must come.
            if (Take('}')) return v;
            do {
                // String expects to stand right on the quote and skips no blanks itself.
                Blank();
                std::string name = String();
                Expect(':');
                // Members are appended without a look for the same name, so duplicates stay in, in
                // their order.
                v.members.emplace_back(std::move(name), Value());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++at_;
            if (Take(']')) return v;
            do v.items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = String();
        } else if (Word("null")) {
        } else if (Word("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
        } else if (Word("false")) {
            v.kind = JsonValue::Kind::Bool;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            // Word skips no blanks, so the digits must follow the sign at once.
            bool negative = Word("-");
            size_t start = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') v.number = v.number * 10 + (text_[at_++] - '0');
            // Refuses a lone "-" and leading zeros such as 007, while 0 itself passes. For 1.5 the
            // loop stops at the point, and the caller then fails on it.
            if (at_ == start || (text_[start] == '0' && at_ - start > 1)) Fail("bad number");
            if (negative) v.number = -v.number;
        } else {
            Fail("unexpected character");
        }
        return v;
    }

    std::string String() {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("expected a string");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("unterminated string");
            // Unsigned, because a byte from 0x80 up could be negative as a plain char and be taken
            // for a control character below.
            auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("raw control character in a string");
            if (c >= 0x80) Fail("non-ASCII byte in a string");  // updpack escapes them all
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at_ >= text_.size()) Fail("unterminated escape");
            char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    // Needed because substr would quietly return fewer than four digits at the end
                    // of the text.
                    if (at_ + 4 > text_.size()) Fail("short \\u escape");
                    unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
                    at_ += 4;
                    if (code > 0xFF) Fail("character beyond Latin-1");
                    out.push_back(static_cast<char>(code));
                    break;
                }
                default: Fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view name) const {
    if (kind != Kind::Object) throw std::runtime_error("JSON: not an object, looking for " + std::string(name));
    // Searches in the order of the text, so the first of two members with the same name is
    // returned. The reference lives as long as this value.
    for (const auto& [key, value] : members)
        if (key == name) return value;
    throw std::runtime_error("JSON: no member " + std::string(name));
}

const JsonValue& JsonValue::operator[](size_t index) const {
    if (kind != Kind::Array || index >= items.size()) throw std::runtime_error("JSON: no item " + std::to_string(index));
    return items[index];
}

std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    // A value that is no object has no members and gives an empty list; a repeated name is listed
    // each time.
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }
