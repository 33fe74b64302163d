#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// The system's ANSI code page: 65001 when the locale's codeset is UTF-8, else the Windows code page closest to
/// the codeset (ISO-8859-1/15 -> 1252, ISO-8859-2 -> 1250, ISO-8859-5 -> 1251, ...). The environment variable
/// KELVANE_CODEPAGE (a number) overrides it.
int SystemCodePage();

/// The system's default text encoding name: "utf8" for code page 65001, else "cp" + the code page number.
std::string SystemTextEncodingName();

} // namespace kelvane
