#pragma once

#include <string>

namespace kelvane {

/// CSIDL numbers of the special folders the application asks for.
enum Csidl : int {
    CSIDL_DESKTOP = 0,
    CSIDL_PERSONAL = 5,
    CSIDL_FAVORITES = 6,
    CSIDL_RECENT = 8,
    CSIDL_STARTMENU = 11,
    CSIDL_COMMON_STARTMENU = 22,
    CSIDL_COMMON_DESKTOPDIRECTORY = 25,
    CSIDL_APPDATA = 26,
    CSIDL_INTERNET_CACHE = 32,
    CSIDL_WINDOWS = 36,
    CSIDL_PROGRAM_FILES = 38,
};

/// The path of a special folder (UTF-8, no trailing "/" added or removed), or the empty string when this
/// system has no such folder or it does not exist. Nothing is created.
std::string GetSpecialFolderPath(int csidl);

/// The user's home folder: $HOME, or the password database's entry when HOME is unset or empty.
std::string HomeFolder();

/// An XDG base folder: the variable's value when it is an absolute path (a relative one is invalid and ignored),
/// else `fallback` under the home folder; empty when there is no home folder either.
std::string XdgBaseFolder(const char* variable, const char* fallback);

} // namespace kelvane
