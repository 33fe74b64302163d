#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

// Where Kelvane keeps what it may throw away and make again (the listing index, the text of documents), and how
// that folder is made: the user's alone.
namespace kelvane {

/// $XDG_CACHE_HOME/kelvane, or ~/.cache/kelvane when that is not set (or not an absolute path). Empty when neither
/// can be told.
inline std::string DefaultCacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/kelvane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/kelvane";
    return {};
}

/// Makes the folder `path` and the missing folders above it, each new one 0700; true when it exists afterwards.
inline bool MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    if (!MakePrivateFolder(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace kelvane
