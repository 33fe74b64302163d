#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// Desktop entries are read only up to this size: a real one is a few kilobytes.
inline constexpr std::size_t kMaxDesktopEntryBytes = 1 << 20;

/// The keys of a desktop entry's [Desktop Entry] group that describing, choosing and starting an application
/// need, with the key file's escapes (\s \n \t \r \\) already resolved. Localized variants (Name[de]=...) are not
/// read. A key given twice takes its last value, as the desktop's own key file readers do.
struct DesktopEntry {
    std::string type;
    /// The unlocalized Name.
    std::string name;
    std::string exec;
    std::string tryExec;
    std::string icon;
    /// The URL of a Type=Link entry.
    std::string url;
    bool hidden = false;
    bool terminal = false;
};

/// The [Desktop Entry] group of the desktop file text `text` (read as ForEachKeyFileEntry reads key files); nothing
/// when it has no such group.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text);

/// Reads the [Desktop Entry] group of the desktop file at `path`; nothing when the file is no regular file, is
/// larger than kMaxDesktopEntryBytes, cannot be read or has no such group. Never blocks on a FIFO.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path);
/// The same for the entry `name` of the open folder `dirFd`, opened from that handle alone; a link in `name` is
/// followed only with `followLink`.
std::optional<DesktopEntry> ReadDesktopEntry(int dirFd, const char* name, bool followLink);

/// A key file value with its escapes \s, \n, \t, \r and \\ resolved; other backslashes stay as they are, for the
/// quoting of Exec, which comes after: "\\\"" in a file is a quote escaped for Exec.
std::string UnescapeDesktopValue(std::string_view value);

/// The argument vector of an Exec value (escapes already resolved) that opens the one file `path`:
/// - arguments are separated by blanks (blanks, TABs and line feeds); a double-quoted argument keeps its blanks, and
///   inside it a backslash makes the next ", `, $ or \ literal;
/// - outside quotes, the file field codes %f, %F, %u and %U put `path` there unchanged (the first of them only;
///   later ones vanish), %% is a "%", and every other field code (%i, %c, %k, ...) is dropped, an argument made
///   only of dropped codes with it;
/// - inside quotes no field code is expanded, so a path never lands inside a quoted shell command;
/// - an Exec without a file field code gets `path` as its last argument.
/// Nothing when the value is empty or has an unterminated quote.
std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const std::string& path);

/// The program of an Exec value (escapes already resolved, as DesktopEntry::exec holds it): the first argument that
/// ExpandExec gives, so the program that describes an entry is the one that would start. Empty when the value holds
/// no program or its quotes do not close.
std::string ExecProgram(std::string_view exec);

/// ExecProgram of an Exec value as the file writes it, its key file escapes not yet resolved.
std::string DesktopExecProgram(const std::string& exec);

} // namespace kelvane
