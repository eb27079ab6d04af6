#pragma once
// updpack's JSON output. Documents are built as nlohmann::ordered_json (members keep the
// order they are given in) and written in one fixed layout. Texts go in as UTF-8 (package
// texts decoded with their code page), and everything outside printable ASCII is
// escaped, so the output is plain ASCII whatever the console's code page.
#include <climits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace updpack {

using Json = nlohmann::ordered_json;

// A text as a JSON string; bytes that are not UTF-8 as the Latin-1 characters of their numbers.
Json JsonText(std::string_view text);

// The document, ended by a line break. An object or array stands on one line when it
// holds nothing but numbers, texts, booleans and nulls, or when it lies oneLineDepth
// levels deep or deeper (the document itself is level 0), and then so does everything
// inside it: {"size": 3, "date": "-"}. Otherwise each member or element has a line of
// its own, indented two spaces per level. An empty one is [] or {}.
std::string JsonDocument(const Json& document, int oneLineDepth = INT_MAX);

}  // namespace updpack
