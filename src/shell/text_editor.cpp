#include "shell/text_editor.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/split_text.h"
#include "places/desktop_entry.h"
#include "places/key_file.h"
#include "places/program_path.h"
#include "places/small_file.h"
#include "places/special_folders.h"

namespace kelvane {

namespace {

constexpr std::string_view kTextMimeType = "text/plain";
// A mimeinfo.cache lists every application of the system; even a large one stays far below this.
constexpr std::size_t kMaxAssociationFileBytes = 16 << 20;

// An unset variable and an empty one both come back as the empty string, so callers test only for
// emptiness.
std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::vector<std::string> splitList(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    ForEachNonEmptyPart(text, separator, [&parts](std::string_view part) { parts.emplace_back(part); });
    return parts;
}

/// An XDG folder list: the absolute entries of the variable, or `fallback` when it is unset or empty.
std::vector<std::string> folderList(const char* variable, const char* fallback)
{
    std::string value = environmentValue(variable);
    // The fallback depends on the raw value, not on what survives the filter below: a variable
    // holding only relative entries, such as "share", gives an empty list.
    if (value.empty())
        value = fallback;
    std::vector<std::string> folders;
    for (std::string& folder : splitList(value, ':')) {
        if (folder.front() == '/')
            folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<std::string> configFolders()
{
    std::vector<std::string> folders;
    if (std::string home = XdgBaseFolder("XDG_CONFIG_HOME", ".config"); !home.empty())
        folders.push_back(std::move(home));
    for (std::string& folder : folderList("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(std::move(folder));
    return folders;
}

std::vector<std::string> applicationFolders()
{
    std::vector<std::string> folders;
    if (std::string home = XdgBaseFolder("XDG_DATA_HOME", ".local/share"); !home.empty())
        folders.push_back(home + "/applications");
    for (const std::string& folder : folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder + "/applications");
    return folders;
}

// stat follows links, so a link to a regular file counts as a file.
bool isFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The desktop IDs that `group` of the key file at `path` lists for `mimeType`, in order.
std::vector<std::string> listedIds(const std::string& path, std::string_view group, std::string_view mimeType)
{
    std::vector<std::string> ids;
    const std::optional<std::string> content = ReadSmallFile(AT_FDCWD, path.c_str(), true, kMaxAssociationFileBytes);
    if (!content)
        return ids;
    ForEachKeyFileEntry(*content, [&](std::string_view entryGroup, std::string_view key, std::string_view value) {
        if (entryGroup != group || key != mimeType)
            return;
        ForEachNonEmptyPart(value, ';', [&ids](std::string_view id) {
            if (std::string_view cleaned = TrimKeyFileText(id); !cleaned.empty())
                ids.emplace_back(cleaned);
        });
    });
    return ids;
}

/// The desktop file `id` under `folder`, where each "-" of the ID may also be a subfolder.
std::string findUnder(const std::string& folder, std::string_view id)
{
    const std::string direct = folder + "/" + std::string(id);
    if (isFile(direct))
        return direct;
    // For "a-b-c.desktop" the direct name is tried first, then "b-c.desktop" under a/ (which in
    // turn tries a/b/), then "c.desktop" under a-b/. The recursion ends because the remaining ID
    // gets shorter at each level.
    for (std::size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
        const std::string subfolder = folder + "/" + std::string(id.substr(0, dash));
        if (!isFolder(subfolder))
            continue;
        if (std::string found = findUnder(subfolder, id.substr(dash + 1)); !found.empty())
            return found;
    }
    return {};
}

/// The command for `id`, when it is an installed, usable editor entry.
std::optional<TextEditorCommand> commandFor(const std::string& id, const std::string& path)
{
    // Only the first desktop file found for the ID is judged: when the user's copy is hidden or
    // unusable, a system copy further down is not tried.
    const std::string file = FindDesktopFile(id);
    if (file.empty())
        return std::nullopt;
    const std::optional<DesktopEntry> entry = ReadDesktopEntry(file);
    // A terminal application would need a terminal emulator to show anything; it is passed over.
    if (!entry || entry->type != "Application" || entry->hidden || entry->terminal)
        return std::nullopt;
    if (!entry->tryExec.empty() && FindExecutable(entry->tryExec).empty())
        return std::nullopt;
    std::optional<std::vector<std::string>> arguments = ExpandExec(entry->exec, path);
    if (!arguments)
        return std::nullopt;
    std::string program = FindExecutable(arguments->front());
    if (program.empty())
        return std::nullopt;
    // The first word of Exec now lives in `program` as a full path, so it is dropped to leave only
    // what follows argv[0].
    arguments->erase(arguments->begin());
    return TextEditorCommand { std::move(program), std::move(*arguments), id, entry->icon, entry->name.empty() ? id : entry->name };
}

} // namespace

std::vector<std::string> MimeAppsListFiles()
{
    std::vector<std::string> desktops;
    for (std::string& name : splitList(environmentValue("XDG_CURRENT_DESKTOP"), ':')) {
        // Only ASCII letters are lowered, by hand, so the file names do not depend on the locale.
        std::transform(name.begin(), name.end(), name.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        desktops.push_back(std::move(name));
    }

    std::vector<std::string> folders = configFolders();
    for (std::string& folder : applicationFolders())
        folders.push_back(std::move(folder));

    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        // With XDG_CURRENT_DESKTOP "ubuntu:GNOME", each folder gives ubuntu-mimeapps.list,
        // gnome-mimeapps.list and mimeapps.list, in that order.
        for (const std::string& desktop : desktops)
            files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

std::string FindDesktopFile(const std::string& desktopId)
{
    // Subfolders are spelled with "-" in an ID, so one containing a slash is refused before it is
    // joined to a folder.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos)
        return {};
    for (const std::string& folder : applicationFolders()) {
        if (std::string found = findUnder(folder, desktopId); !found.empty())
            return found;
    }
    return {};
}

std::vector<TextEditorCommand> ApplicationsForMimeType(const std::string& mimeType, const std::string& path)
{
    const std::vector<std::string> lists = MimeAppsListFiles();
    std::vector<TextEditorCommand> found;
    std::set<std::string> seen;
    auto take = [&](const std::string& id) {
        // The ID is marked before it is checked, so an unusable entry named by several lists is
        // examined once, and a usable one keeps its earliest place.
        if (!seen.insert(id).second)
            return;
        if (auto command = commandFor(id, path))
            found.push_back(std::move(*command));
    };
    // This pass runs before any removal is read, so a default stays in the result even if a list
    // also removes it.
    for (const std::string& list : lists) {
        for (const std::string& id : listedIds(list, "Default Applications", mimeType))
            take(id);
    }
    // A removal applies to the associations of its own file and of every less important one; the caches come
    // after all the lists.
    std::set<std::string> removed;
    for (const std::string& list : lists) {
        // Removals are read before the additions of the same file, so an ID in both is skipped. An
        // addition in a more important file has already been taken by the time a later file
        // removes it.
        for (std::string& id : listedIds(list, "Removed Associations", mimeType))
            removed.insert(std::move(id));
        for (const std::string& id : listedIds(list, "Added Associations", mimeType)) {
            if (!removed.count(id))
                take(id);
        }
    }
    // By now `removed` holds the removals of all the lists, so every one of them applies to the
    // caches.
    for (const std::string& folder : applicationFolders()) {
        for (const std::string& id : listedIds(folder + "/mimeinfo.cache", "MIME Cache", mimeType)) {
            if (!removed.count(id))
                take(id);
        }
    }
    return found;
}

std::optional<TextEditorCommand> FindTextEditorCommand(const std::string& path)
{
    std::vector<TextEditorCommand> registered = ApplicationsForMimeType(std::string(kTextMimeType), path);
    if (!registered.empty())
        return std::move(registered.front());
    for (const char* name : kFallbackTextEditors) {
        // No desktop file stands behind these programs, so the ID stays empty and the bare name
        // serves as both icon and title.
        if (std::string program = FindExecutable(name); !program.empty())
            return TextEditorCommand { std::move(program), { path }, {}, name, name };
    }
    return std::nullopt;
}

} // namespace kelvane
