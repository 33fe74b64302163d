#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/date_time.h"
#include "engine/folder_watch.h"
#include "engine/result_filters.h"

namespace kelvane {

class TKvFindElement;
class TResultList;

/// Keeps the records of a result list true to the disk while they are shown: the folders that hold their entries
/// are watched, and what happens there is applied to the records. A record whose entry is removed or moved away is
/// marked gone, with the time it was found so (it comes back when an entry of its name appears again); a changed
/// entry's size, attributes and times are read again, as the walk reads them; an entry renamed or moved from one
/// watched folder to another is followed, its record taking the new name (a record whose entry the move replaced
/// is gone), and so is a folder moved as a whole, the records below it taking its new path. A member of an archive
/// follows its archive: gone with it, back with it, showing its new status, and inside it under its new path when
/// it is renamed or moved.
///
/// The records may be followed while the walk still appends them (TakeNewRecords at its turns): each folder is
/// watched as its first record comes, and every record is read again once its folder is watched, so that nothing
/// that changed between the walk's reading and the watch is missed. The parents of those folders up to the walk's
/// bases are watched as well, so that a folder renamed there is followed rather than found gone. Only the thread
/// that calls Begin may call the rest.
class LiveResults {
public:
    LiveResults();
    ~LiveResults();
    LiveResults(const LiveResults&) = delete;
    LiveResults& operator=(const LiveResults&) = delete;

    /// Starts following the records of `list` in its order now (the list must outlive End); no folder is watched
    /// yet. With `targetMode` the records' sizes are their shortcut targets' and are left as they are. With `filters`
    /// (copied), a record whose entry changed so that it no longer passes them is handed out by TakeFilteredOut;
    /// members of archives are not tested. `roots` are the folders the records were found under (ending in "/"):
    /// their folders below them are watched too. Ends what was followed before.
    void Begin(TResultList& list, bool targetMode, const TResultFilters* filters = nullptr,
        const std::vector<std::string>& roots = {});
    /// Follows the records appended to the list since Begin or the last call, as Begin follows the first ones; with
    /// a `deadline` it stops once that time has passed, and the records left are taken by the next call (they must be
    /// taken before the list's order changes). Returns true once every record appended so far is taken.
    bool TakeNewRecords(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    /// Watches the next `count` folders at most, and none after `deadline` has passed (the first few whatever the
    /// time); returns how many are still to be watched (0 once every folder is, or once the limit of watched folders is
    /// reached). A folder watched has each of its records read again at the next ApplyEvents.
    std::size_t WatchFolders(
        std::size_t count, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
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
    /// every entry they name once, and of the records of folders watched since. `now` is the time a record newly
    /// found gone is marked with. The folders whose records are read stop once `budget` records are (a folder is
    /// read whole); those left wait for the next call, and HasPendingWork says so. Returns the records that show
    /// something else now (their status, name or gone mark), each once.
    std::vector<const TKvFindElement*> ApplyEvents(TFileTime now, std::size_t budget = SIZE_MAX);
    /// The records whose entries no longer pass the filters given to Begin since they changed, each once, and
    /// forgets them. Empty without filters.
    std::vector<const TKvFindElement*> TakeFilteredOut();

    /// When `record`'s entry was found gone; null while it is there (or for a record not followed).
    const TFileTime* GoneSince(const TKvFindElement& record) const;
    /// How many records followed are marked gone.
    std::size_t GoneCount() const { return m_gone.size(); }
    /// Stops following `record` (its row leaves the list).
    void Forget(const TKvFindElement& record);
    /// Stops following the record at `position` of the list, which is about to be taken out of it (while records
    /// are still being appended, the ones after it are then found one place further up).
    void ForgetAt(std::size_t position);

private:
    enum class WatchState {
        // Waits for WatchFolders.
        Pending,
        Watched,
        // Was not there when it was to be watched: its records are gone.
        Missing,
        // The limit was reached, or the system refused: its records stay as they are.
        Unwatched,
        // A parent outside the roots, known only to follow moves of the folders below it.
        Outside,
        // Replaced by a folder moved onto its path: no longer followed.
        Retired,
    };
    struct Folder {
        std::string path;
        // The records of each entry name.
        std::unordered_map<std::string, std::vector<TKvFindElement*>> entries;
        std::unordered_set<std::string> dirtyNames;
        WatchState state = WatchState::Pending;
        bool allDirty = false;
        bool queued = false;
    };
    std::uint32_t folderFor(std::string_view path);
    std::uint32_t addFolder(std::string path, bool holdsRecords);
    bool withinRoots(std::string_view path) const;
    void queueWatch(std::uint32_t folder);
    void markDirty(std::uint32_t folder, const std::string& name);
    void markAllDirty(std::uint32_t folder);
    void moveEntry(std::uint32_t fromFolder, const std::string& fromName, std::uint32_t toFolder,
        const std::string& toName, TFileTime now, std::vector<const TKvFindElement*>& changed);
    void moveFolder(const std::string& fromPath, const std::string& toPath, TFileTime now,
        std::vector<const TKvFindElement*>& changed);
    void folderGone(std::uint32_t folder);
    void recheckFolder(Folder& folder, TFileTime now, std::vector<const TKvFindElement*>& changed);
    void markGone(const TKvFindElement* record, TFileTime now, std::vector<const TKvFindElement*>& changed);

    TResultList* m_list = nullptr;
    bool m_targetMode = false;
    std::optional<TResultFilters> m_filters;
    std::vector<std::string> m_roots;
    // How many places of the list's order have been taken in.
    std::size_t m_taken = 0;
    FolderWatch m_watch;
    std::vector<Folder> m_folders;
    // Ordered, so that the folders below a moved one are found together.
    std::map<std::string, std::uint32_t, std::less<>> m_folderIndex;
    std::vector<std::uint32_t> m_toWatch;
    std::size_t m_nextToWatch = 0;
    std::unordered_map<const TKvFindElement*, TFileTime> m_gone;
    // The records that no longer pass the filters, with the size of their entries the filters tested.
    std::unordered_map<const TKvFindElement*, std::int64_t> m_filteredOut;
    std::vector<FolderEvent> m_events;
    std::vector<std::uint32_t> m_dirtyFolders;
    // Lets go of what the last rows followed held (End), away from the thread that follows the next ones.
    std::jthread m_release;
};

} // namespace kelvane
