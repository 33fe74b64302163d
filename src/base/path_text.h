#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// `path` with a "/" at its end: unchanged when it has one; the empty path becomes "/".
inline std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

/// `path` without the "/"s at its end; the root stays "/" and the empty path stays empty.
inline std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/// `folder` + "/" + `name`, without doubling a "/" that `folder` ends in ("/" + name for the root). An empty
/// `folder` gives "/" + name.
inline std::string JoinPath(std::string folder, std::string_view name)
{
    folder = WithTrailingSlash(std::move(folder));
    folder.append(name);
    return folder;
}

} // namespace kelvane
