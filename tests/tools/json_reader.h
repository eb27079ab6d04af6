#pragma once
// A strict little JSON reader for checking updpack's output field by field. Strings
// come back as Latin-1 bytes (updpack writes each text byte as that character);
// a character above U+00FF fails the parse.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t number = 0;  // integers only; updpack writes no other numbers
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in their order

    bool IsNull() const { return kind == Kind::Null; }
    // The member of that name; throws when there is none or this is no object.
    const JsonValue& operator[](std::string_view name) const;
    const JsonValue& operator[](size_t index) const;
    size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
    // The member names in order.
    std::vector<std::string> Keys() const;
};

// Throws std::runtime_error naming the offset of the first fault.
JsonValue ParseJson(std::string_view text);
