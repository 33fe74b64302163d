#pragma once

#include <functional>
#include <string_view>

namespace kelvane {

/// A key file line or part of one without the blanks and TABs around it (and a CR left by a CR LF line end).
std::string_view TrimKeyFileText(std::string_view text);

/// Calls `visit(group, key, value)` for each "key=value" line of the key file `text` (a desktop entry, a
/// mimeapps.list, a mimeinfo.cache), in the order of the file. Lines end at LF; key and value are trimmed with
/// TrimKeyFileText and the value's escapes are left as they are. A UTF-8 byte-order mark before the first line is
/// skipped; lines that are empty or start with "#" are comments. `group` is the name of the last "[name]" line
/// before the entry; entries before any group, or after a line that starts with "[" but does not end with "]",
/// are passed over, and so are lines without "=".
void ForEachKeyFileEntry(std::string_view text,
    const std::function<void(std::string_view group, std::string_view key, std::string_view value)>& visit);

} // namespace kelvane
