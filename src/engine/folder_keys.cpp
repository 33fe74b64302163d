#include "engine/folder_keys.h"

#include <vector>

#include "base/path_text.h"
#include "engine/search_request.h"

namespace kelvane {

std::string FolderKey(std::string_view text)
{
    // An empty text stays empty: it names no folder and must match none.
    return text.empty() ? std::string() : WithTrailingSlash(std::string(text));
}

bool IsSameFolder(std::string_view text, std::string_view folder)
{
    return !folder.empty() && FolderKey(text) == FolderKey(folder);
}

bool FilterNameModeFor(std::string_view base, const TSearchLocations& places, bool allowed)
{
    return allowed && (IsSameFolder(base, places.Recent) || IsSameFolder(base, places.OfficeRecent));
}

std::string AbsoluteCleanPath(std::string_view path, std::string_view workingFolder)
{
    std::string joined;
    if (path.empty() || path.front() != '/') {
        joined.assign(workingFolder);
        joined.push_back('/');
    }
    joined.append(path);

    // The parts are views into `joined`, which must stay unchanged until `clean` is built. With
    // the working folder "/w", "a/../b//c" leaves w, b and c, giving "/w/b/c".
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    std::string clean;
    for (std::string_view part : parts) {
        clean.push_back('/');
        clean.append(part);
    }
    return clean.empty() ? std::string("/") : clean;
}

bool LiesDirectlyInside(std::string_view candidate, std::string_view base, std::string_view workingFolder)
{
    if (candidate.empty())
        return false;
    const std::string folder = FolderKey(AbsoluteCleanPath(base, workingFolder));
    const std::string inside = AbsoluteCleanPath(candidate, workingFolder);
    const std::size_t lastSlash = inside.rfind('/');
    // For the base "/a" the folder is "/a/", 3 long: "/a/b" has its last slash at 2 and passes,
    // while "/a/b/c" has it at 4 and fails.
    return inside.size() > folder.size() && inside.compare(0, lastSlash + 1, folder) == 0
        && lastSlash + 1 == folder.size();
}

} // namespace kelvane
