#pragma once
// Which running-window marker identifies a running product. The marker is the start of
// the title of a top-level window that the product shows while it runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace install {

// The application family of a product type (remainder by 100, rounded towards zero),
// or 0 when the product type has none and so never counts as running.
int ApplicationFamily(int32_t productType);

// "%App%Running%<word>%<digit>" for families 1 to 8; empty for any other.
std::string RunningMarker(int family);

// True when the title begins with the marker, a-z taken as A-Z and no other byte folded;
// a title shorter than the marker never matches.
bool TitleShowsMarker(std::string_view title, std::string_view marker);

}  // namespace install
