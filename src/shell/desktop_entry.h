#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// The keys of a desktop entry's [Desktop Entry] group that choosing and starting an application needs, with the
/// key file's escapes (\s \n \t \r \\) already resolved. Localized variants (Name[de]=...) are not read.
struct DesktopEntry {
    std::string type;
    /// The unlocalized Name.
    std::string name;
    std::string exec;
    std::string tryExec;
    std::string icon;
    bool hidden = false;
    bool terminal = false;
};

/// Reads the [Desktop Entry] group of the desktop file at `path`; nothing when the file cannot be read or has no
/// such group.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path);

/// A key file line or part of one without the blanks and TABs around it (and a CR left by a CR LF line end).
std::string_view TrimKeyFileText(std::string_view text);

/// A key file value with its escapes \s, \n, \t, \r and \\ resolved; other backslashes stay as they are.
std::string UnescapeDesktopValue(std::string_view value);

/// The argument vector of an Exec value (escapes already resolved) that opens the one file `path`:
/// - arguments are separated by blanks; a double-quoted argument keeps its blanks, and inside it a backslash
///   makes the next ", `, $ or \ literal;
/// - outside quotes, the file field codes %f, %F, %u and %U put `path` there unchanged (the first of them only;
///   later ones vanish), %% is a "%", and every other field code (%i, %c, %k, ...) is dropped, an argument made
///   only of dropped codes with it;
/// - inside quotes no field code is expanded, so a path never lands inside a quoted shell command;
/// - an Exec without a file field code gets `path` as its last argument.
/// Nothing when the value is empty or has an unterminated quote.
std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const std::string& path);

} // namespace kelvane
