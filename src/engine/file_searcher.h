#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "engine/date_time.h"
#include "engine/file_attribute.h"

namespace kelvane {

class TMaskList;

/// What the listing tells about the current entry. For a symbolic link, kind, size and times are those of its
/// target (a dangling link describes itself, as a file).
struct TFindData {
    std::string Name;
    std::uint32_t Attr = 0;
    std::uint64_t Size = 0;
    TFileTime CreationTime = 0;
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    bool IsSymLink = false;
};

/// The walk's position: the folder being listed and the entry in hand.
class TFileIterator {
public:
    virtual ~TFileIterator() = default;

    /// The folder of the current entry, ending in "/" (empty when the walk started from an empty base).
    const std::string& FolderPath() const { return m_folderPath; }
    /// 0 for entries of the base folder, one more for each folder descended into.
    int Level() const { return m_level; }
    const TFindData& FindData() const { return m_findData; }
    /// Folder path + name of the current entry.
    std::string EntryPath() const { return m_folderPath + m_findData.Name; }
    bool EntryIsFolder() const { return (m_findData.Attr & faDirectory) != 0; }
    /// On while a walk runs.
    bool Running() const { return m_running; }

protected:
    std::string m_folderPath;
    int m_level = 0;
    TFindData m_findData;
    bool m_running = false;
};

/// The directory walker. Each folder's own entries are handled first (candidates go to EntryMatched, every
/// entry to EntryVisited); then, with subfolders on, each subfolder is entered depth-first in listing order.
/// Linked folders and folders on virtual file systems (proc, sysfs, ...) are listed but never descended into.
class TFileSearcher : public TFileIterator {
public:
    TFileSearcher();
    ~TFileSearcher() override;

    /// A folder entry can become a candidate only while this is on.
    bool ReportFolders = true;
    /// A file entry can become a candidate only while this is on.
    bool ReportFiles = true;

    /// Walks `baseFolder` with the masks of `maskText` (cut at `separator`, upper-cased first). Throws TKvError
    /// when a walk is already running or a mask is invalid (before any entry is listed); folders that cannot
    /// be listed are skipped silently; an exception from a hook ends the walk and propagates.
    void Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders, char separator);

    /// The same, never descending into a folder whose path with a trailing "/" is in `excluded` (exact
    /// comparison). An empty list acts as none.
    void Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders,
        std::vector<std::string> excluded, char separator);

    /// Clears the running flag: the walk ends at its next check.
    void StopWalk() { m_running = false; }

protected:
    /// Called before the walk descends into a subfolder (the current entry is that folder).
    virtual void FolderEnter() { }
    /// Called after each listed entry; the current entry is the most recent one made current.
    virtual void EntryVisited() { }
    /// Called for each candidate (the current entry), with find data filled.
    virtual void EntryMatched() { }
    /// Called for a folder (path ending in "/") that the walk could not open or list to its end, with the
    /// system's error number; the walk goes on without it. Not called for the folders of virtual file systems,
    /// which the walk leaves out on purpose.
    virtual void FolderNotListed(const std::string& folderPath, int error)
    {
        static_cast<void>(folderPath);
        static_cast<void>(error);
    }

private:
    struct WalkContext;
    /// The kind of a listed entry; for a link, `folder` tells whether its target is one.
    struct EntryKind {
        bool folder = false;
        bool link = false;
    };

    /// Lists one folder, then (with subfolders on) descends into its subfolders.
    void visitFolder(WalkContext& context, int parentFd, const std::string& name, const std::string& folderPath, int level,
        bool isBase);
    /// Opens the base folder by its path (links followed), a subfolder relative to `parentFd` or, when that is
    /// -1, by its whole path (never through a link). Invalid when the folder cannot be opened (`error` then holds
    /// the error number) or, for a subfolder, lies on a virtual file system (`error` 0).
    static UniqueFd openFolder(const WalkContext& context, int parentFd, const std::string& name,
        const std::string& folderPath, bool isBase, int& error);
    /// The kind of the entry `name` of `dirFd`, from the listing's type or, where that says link or nothing,
    /// from the file system.
    static EntryKind classifyEntry(WalkContext& context, int dirFd, const char* name, unsigned char type);
    /// True for an entry that is a folder itself (not a link to one).
    static bool isPlainFolder(int dirFd, const char* name, unsigned char type);
    /// The first pass: reports every entry of the open folder `fd` to the hooks, and returns the subfolders to
    /// descend into (after a stop, at most the next one).
    std::vector<std::string> listFolder(WalkContext& context, int fd, const std::string& folderPath, int level);
    /// Makes the entry current and calls EntryMatched when it is a candidate.
    void offerCandidate(WalkContext& context, int dirFd, std::string_view name, EntryKind kind,
        const std::string& folderPath, int level);
    /// The second pass: announces and walks each subfolder of `folder` in turn, until the walk is stopped.
    void descend(WalkContext& context, UniqueFd folder, const std::string& folderPath, int level,
        const std::vector<std::string>& subfolders);
    bool fillFindData(int dirFd, std::string_view name, bool isLink);
};

} // namespace kelvane
