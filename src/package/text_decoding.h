#pragma once
// A package's texts are single-byte (or double-byte) texts of a Windows ANSI code page;
// inside the programs every text is UTF-8. Each loaded tree is turned once, right after
// the load and before any check reads a name, so that no check ever sees a trail byte
// of a double-byte code page (0x5C in Shift-JIS) as the "\" it also is.
#include <optional>
#include <string>

#include "package/upd_object.h"

namespace package {

// The content value that names the code page of a package's texts, in decimal ("1250").
inline constexpr const char* kCodePageValue = "CodePage";

// Turns every node's Name and Value (not its Data) into UTF-8, with the code page the
// package names in Content/CodePage, or else with fallbackCodePage (the wizard: the
// system's ANSI code page, as the Windows ANSI functions read the texts before; updpack:
// 1252). A named code page must be a decimal number the system can convert, and every
// text must be valid in it; with the fallback, bytes it does not define are read as the
// system reads them. Gives why the package is refused, or nothing when every text is
// decoded; after a refusal the tree is part decoded, to be dropped.
std::optional<std::string> DecodePackageTexts(TUpdObject& root, unsigned fallbackCodePage);

}  // namespace package
