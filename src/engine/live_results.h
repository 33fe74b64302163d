#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/date_time.h"
#include "engine/folder_watch.h"

namespace kelvane {

class TKvFindElement;
class TResultList;

/// Keeps the records of a result list true to the disk while they are shown: the folders that hold their entries
/// are watched, and what happens there is applied to the records. A record whose entry is removed or moved away is
/// marked gone, with the time it was found so (it comes back when an entry of its name appears again); a changed
/// entry's size, attributes and times are read again, as the walk reads them; an entry renamed or moved from one
/// watched folder to another is followed, its record taking the new name (a record whose entry the move replaced
/// is gone). A member of an archive follows its archive: gone with it, back with it, showing its new status, and
/// inside it under its new path when it is renamed or moved. Only the thread that calls Begin may call the rest.
class LiveResults {
public:
    LiveResults();
    ~LiveResults();
    LiveResults(const LiveResults&) = delete;
    LiveResults& operator=(const LiveResults&) = delete;

    /// Starts following the records of `list` in its order now (the list must outlive End); no folder is watched
    /// yet. With `targetMode` the records' sizes are their shortcut targets' and are left as they are. Ends what was
    /// followed before.
    void Begin(TResultList& list, bool targetMode);
    /// Watches the next `count` folders at most; returns how many are still to be watched (0 once every folder is,
    /// or once the limit of watched folders is reached).
    std::size_t WatchFolders(std::size_t count);
    /// Stops watching and forgets the list and every gone mark.
    void End();
    /// True between Begin and End.
    bool Following() const { return m_list != nullptr; }

    /// The watch, for its handle and its counts.
    FolderWatch& Watch() { return m_watch; }
    const FolderWatch& Watch() const { return m_watch; }
    /// True once a folder could not be watched because the limit of watched folders was reached: the records of the
    /// folders that were not watched by then stay as they are.
    bool WatchLimitReached() const { return m_watch.LimitReached(); }

    /// Takes in the events pending on the watch's handle.
    void ReadEvents();
    /// True when events or folders wait for ApplyEvents.
    bool HasPendingWork() const { return !m_events.empty() || !m_dirtyFolders.empty(); }
    /// Applies the events taken in since the last call to the records: follows moves, then reads the status of
    /// every entry they name once. `now` is the time a record newly found gone is marked with. Returns the records
    /// that show something else now (their status, name or gone mark), each once.
    std::vector<const TKvFindElement*> ApplyEvents(TFileTime now);

    /// When `record`'s entry was found gone; null while it is there (or for a record not followed).
    const TFileTime* GoneSince(const TKvFindElement& record) const;
    /// How many records followed are marked gone.
    std::size_t GoneCount() const { return m_gone.size(); }
    /// Stops following `record` (its row leaves the list).
    void Forget(const TKvFindElement& record);

private:
    struct Folder {
        std::string path;
        // The records of each entry name.
        std::unordered_map<std::string, std::vector<TKvFindElement*>> entries;
        std::unordered_set<std::string> dirtyNames;
        bool allDirty = false;
        bool queued = false;
    };
    void markDirty(std::uint32_t folder, const std::string& name);
    void markAllDirty(std::uint32_t folder);
    void moveEntry(std::uint32_t fromFolder, const std::string& fromName, std::uint32_t toFolder,
        const std::string& toName, TFileTime now, std::vector<const TKvFindElement*>& changed);
    void recheckFolder(Folder& folder, TFileTime now, std::vector<const TKvFindElement*>& changed);
    void markGone(const TKvFindElement* record, TFileTime now, std::vector<const TKvFindElement*>& changed);

    TResultList* m_list = nullptr;
    bool m_targetMode = false;
    FolderWatch m_watch;
    std::vector<Folder> m_folders;
    std::unordered_map<std::string, std::uint32_t> m_folderIndex;
    std::size_t m_nextToWatch = 0;
    std::unordered_map<const TKvFindElement*, TFileTime> m_gone;
    std::vector<FolderEvent> m_events;
    std::vector<std::uint32_t> m_dirtyFolders;
};

} // namespace kelvane
