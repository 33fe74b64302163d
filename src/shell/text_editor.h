#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

/// The graphical editors tried, in this order, when no application is registered for text/plain: the first one
/// found on $PATH opens the file. Terminal editors (nano, vim) are left out on purpose: started detached they
/// would have no terminal to draw in.
inline constexpr const char* kFallbackTextEditors[]
    = { "gedit", "gnome-text-editor", "kate", "kwrite", "mousepad", "xed", "pluma", "leafpad", "featherpad" };

/// How the text editor is started for one file.
struct TextEditorCommand {
    /// The program's full path.
    std::string program;
    /// The arguments after argv[0]; the file's path is one of them, unchanged.
    std::vector<std::string> arguments;
    /// The desktop file ID ("org.gnome.gedit.desktop") when the editor came from the MIME associations, else empty.
    std::string desktopId;
    /// The entry's Icon value (a theme name or a path), or the fallback editor's name.
    std::string iconName;
    /// The entry's Name, or the fallback editor's name.
    std::string name;
};

/// The ordered list of the mimeapps.list files that decide the default applications, most important first:
/// for each folder of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications and
/// $XDG_DATA_DIRS/applications, the desktop-specific "<desktop>-mimeapps.list" for each name of
/// $XDG_CURRENT_DESKTOP (lower-cased), then "mimeapps.list".
std::vector<std::string> MimeAppsListFiles();

/// The full path of the desktop file with the ID `desktopId` in the first of the data folders' "applications"
/// folders that has it ("kde-kate.desktop" may also be "kde/kate.desktop"), or empty.
std::string FindDesktopFile(const std::string& desktopId);

/// The editor that opens the text file `path`, with its arguments:
/// 1. the first usable entry that a [Default Applications] group of the mimeapps.list files names for
///    text/plain, the files taken in the order of MimeAppsListFiles;
/// 2. else the first usable entry of their [Added Associations] groups, then of the mimeinfo.cache files of the
///    data folders, leaving out those that a [Removed Associations] group removes;
/// 3. else the first of kFallbackTextEditors on $PATH, with `path` as its one argument.
/// Usable: an installed, not hidden application entry, not meant for a terminal, whose TryExec and Exec programs
/// are found. Nothing when there is no editor at all.
std::optional<TextEditorCommand> FindTextEditorCommand(const std::string& path);

/// Every usable application registered for `mimeType`, each once, ready to open `path`: first those that the
/// [Default Applications] groups name, then the [Added Associations], then the mimeinfo.cache files, leaving
/// out those that a [Removed Associations] group removes. Empty when none is registered.
std::vector<TextEditorCommand> ApplicationsForMimeType(const std::string& mimeType, const std::string& path);

} // namespace kelvane
