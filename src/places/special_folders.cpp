#include "places/special_folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/trim_text.h"

namespace kelvane {

namespace {

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

/// The value of one `XDG_<key>_DIR=...` line, with "$HOME" expanded, or nothing when the line does not assign
/// that key or its value is neither "$HOME..." nor an absolute path (xdg-user-dirs writes only those two forms).
std::optional<std::string> userDirAssignment(std::string_view line, std::string_view key, const std::string& home)
{
    line = TrimStart(line);
    const std::string name = "XDG_" + std::string(key) + "_DIR";
    if (!line.starts_with(name))
        return std::nullopt;
    line = TrimStart(line.substr(name.size()));
    if (!line.starts_with('='))
        return std::nullopt;
    line = TrimStart(line.substr(1));

    // The file is shell syntax: a double-quoted value may escape characters with a backslash, an unquoted one
    // ends at the first blank or comment.
    std::string value;
    if (line.starts_with('"')) {
        line.remove_prefix(1);
        bool closed = false;
        while (!line.empty()) {
            const char c = line.front();
            line.remove_prefix(1);
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && !line.empty()) {
                value += line.front();
                line.remove_prefix(1);
                continue;
            }
            value += c;
        }
        if (!closed)
            return std::nullopt;
    } else {
        while (!line.empty() && line.front() != ' ' && line.front() != '\t' && line.front() != '#') {
            value += line.front();
            line.remove_prefix(1);
        }
    }

    constexpr std::string_view homeVariable = "$HOME";
    if (value.starts_with(homeVariable)) {
        const std::string_view rest = std::string_view(value).substr(homeVariable.size());
        // "$HOMEWORK" is some other variable, not $HOME followed by text.
        if (!rest.empty() && rest.front() != '/')
            return std::nullopt;
        if (home.empty())
            return std::nullopt;
        return home + std::string(rest);
    }
    if (value.starts_with('/'))
        return value;
    return std::nullopt;
}

/// The XDG user folder of `key` ("DESKTOP", "DOCUMENTS") from user-dirs.dirs, else ~/`fallback`.
std::string xdgUserFolder(std::string_view key, std::string_view fallback)
{
    const std::string home = HomeFolder();
    std::optional<std::string> folder;

    const std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (!configHome.empty()) {
        std::ifstream file(JoinPath(configHome, "user-dirs.dirs"));
        std::string line;
        while (std::getline(file, line)) {
            if (TrimStart(line).starts_with('#'))
                continue;
            // Later assignments win, as they do when the shell sources the file.
            if (auto value = userDirAssignment(line, key, home))
                folder = std::move(value);
        }
    }
    if (folder)
        return *folder;
    if (home.empty())
        return {};
    return JoinPath(home, fallback);
}

bool isFolder(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string candidateFolder(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
        return xdgUserFolder("DESKTOP", "Desktop");
    case CSIDL_PERSONAL:
        return xdgUserFolder("DOCUMENTS", "Documents");
    case CSIDL_RECENT: {
        const std::string dataHome = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
        return dataHome.empty() ? std::string() : JoinPath(dataHome, "RecentDocuments");
    }
    case CSIDL_STARTMENU: {
        const std::string dataHome = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
        return dataHome.empty() ? std::string() : JoinPath(dataHome, "applications");
    }
    case CSIDL_COMMON_STARTMENU:
        return "/usr/share/applications";
    case CSIDL_APPDATA:
        return XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    case CSIDL_INTERNET_CACHE:
        return XdgBaseFolder("XDG_CACHE_HOME", ".cache");
    case CSIDL_WINDOWS:
        return "/usr";
    case CSIDL_PROGRAM_FILES:
        return "/opt";
    case CSIDL_FAVORITES:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
    default:
        // No Linux counterpart; callers treat the empty path as an absent folder.
        return {};
    }
}

} // namespace

std::string HomeFolder()
{
    std::string home = environmentValue("HOME");
    if (!home.empty())
        return home;

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string XdgBaseFolder(const char* variable, const char* fallback)
{
    std::string value = environmentValue(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    return JoinPath(home, fallback);
}

std::string GetSpecialFolderPath(int csidl)
{
    std::string folder = candidateFolder(csidl);
    return isFolder(folder) ? folder : std::string();
}

} // namespace kelvane
