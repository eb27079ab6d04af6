#pragma once
// JSON output of package texts. Every byte is taken as the Latin-1 character of the
// same number, and everything outside printable ASCII is escaped, so the output is
// plain ASCII whatever the console's code page.
#include <string>
#include <string_view>

namespace updpack {

// The text as a quoted JSON string.
std::string JsonQuote(std::string_view latin1);

}  // namespace updpack
