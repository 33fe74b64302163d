#include "places/office_recent.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "base/path_text.h"
#include "base/sort_text.h"
#include "places/special_folders.h"

namespace kelvane {

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

FolderHandle openFolder(const std::string& path) { return FolderHandle(::opendir(path.c_str())); }

bool isDotEntry(std::string_view name) { return name == "." || name == ".."; }

/// The kind of `entry` of `folder`, following a link to what it points at.
bool entryIs(const std::string& folder, const dirent* entry, mode_t kind)
{
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return (entry->d_type == DT_DIR ? S_IFDIR : entry->d_type == DT_REG ? S_IFREG : 0) == kind;
    struct stat st { };
    return ::stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

bool matchesLnk(std::string_view name)
{
    if (name.size() < 4)
        return false;
    const std::string_view ext = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'l' && lower(ext[2]) == 'n' && lower(ext[3]) == 'k';
}

bool holdsShortcut(const std::string& folder)
{
    FolderHandle handle = openFolder(folder);
    if (!handle)
        return false;
    while (const dirent* entry = ::readdir(handle.get())) {
        if (matchesLnk(entry->d_name) && entryIs(folder, entry, S_IFREG))
            return true;
    }
    return false;
}

} // namespace

std::string FindOfficeRecentFolder()
{
    const std::string appData = GetSpecialFolderPath(CSIDL_APPDATA);
    // Without an AppData folder there is no Office folder to look in (and no "/Microsoft/Office" at the root).
    if (appData.empty())
        return {};
    const std::string root = JoinPath(appData, "Microsoft/Office");

    FolderHandle handle = openFolder(root);
    if (!handle)
        return {};
    // The folders in the order of their names, as the walk lists them, so that the same one wins on every machine.
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(handle.get())) {
        if (!isDotEntry(entry->d_name) && entryIs(root, entry, S_IFDIR))
            folders.emplace_back(entry->d_name);
    }
    std::sort(folders.begin(), folders.end(),
        [](const std::string& a, const std::string& b) { return SortsBeforeName(a, b); });
    std::string found;
    for (const std::string& name : folders) {
        const std::string folder = root + "/" + name;
        if (holdsShortcut(folder))
            found = folder;
    }
    return found;
}

} // namespace kelvane
