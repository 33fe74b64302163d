#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

private:
    struct WalkContext;
    void visitFolder(WalkContext& context, int parentFd, const std::string& name, const std::string& folderPath, int level,
        bool isBase);
    bool fillFindData(int dirFd, std::string_view name, bool isLink);
};

} // namespace kelvane
