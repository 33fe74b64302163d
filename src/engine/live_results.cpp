#include "engine/live_results.h"

#include <algorithm>
#include <cerrno>

#include "engine/candidate_pipeline.h"
#include "engine/find_element.h"
#include "engine/folder_access.h"

namespace kelvane {

namespace {

// The folder (ending in "/") and the name of the entry whose events reach `record`: its own, or for a member of an
// archive the archive's, since the member is no entry of a folder and changes or goes with its archive.
std::pair<std::string_view, std::string_view> watchedEntry(const TKvFindElement& record)
{
    const std::string_view archive = record.ArchivePath();
    if (archive.empty())
        return { record.Folder(), record.FileName() };
    const std::size_t slash = archive.rfind('/');
    return { archive.substr(0, slash + 1), archive.substr(slash + 1) };
}

// The folder that holds `folder` (both ending in "/"; "" is the working folder); false for the top of a path.
bool parentFolder(std::string_view folder, std::string_view& parent)
{
    if (folder.size() < 2)
        return false;
    const std::string_view trimmed = folder.substr(0, folder.size() - 1);
    const std::size_t cut = trimmed.rfind('/');
    parent = cut == std::string_view::npos ? std::string_view() : trimmed.substr(0, cut + 1);
    return true;
}

} // namespace

LiveResults::LiveResults() = default;

LiveResults::~LiveResults() = default;

void LiveResults::Begin(
    TResultList& list, bool targetMode, const TResultFilters* filters, const std::vector<std::string>& roots)
{
    End();
    m_list = &list;
    m_targetMode = targetMode;
    if (filters != nullptr)
        m_filters = *filters;
    for (const std::string& root : roots) {
        std::string folder = root;
        if (!folder.empty() && folder.back() != '/')
            folder.push_back('/');
        m_roots.push_back(std::move(folder));
    }
    TakeNewRecords();
}

bool LiveResults::TakeNewRecords(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (m_list == nullptr)
        return true;
    const std::vector<TKvFindElement*>& items = m_list->Items();
    m_taken = std::min(m_taken, items.size());
    // The records of a folder come one after the other and share its text, so most look-ups are saved.
    const char* lastFolderText = nullptr;
    std::size_t lastFolderSize = 0;
    std::uint32_t lastFolder = 0;
    // The clock is read once in a while: a record takes well under a microsecond.
    constexpr std::size_t kRecordsBetweenClockReads = 64;
    for (std::size_t counted = 0; m_taken < items.size(); ++m_taken, ++counted) {
        if (deadline && counted == kRecordsBetweenClockReads) {
            if (std::chrono::steady_clock::now() >= *deadline)
                return false;
            counted = 0;
        }
        TKvFindElement* record = items[m_taken];
        // A member of an archive is followed under its archive's name, in the archive's folder.
        const auto [folderText, nameText] = watchedEntry(*record);
        // A member's archive folder begins its own folder's text: the same start with another length is another folder.
        if (lastFolderText == nullptr || folderText.data() != lastFolderText || folderText.size() != lastFolderSize) {
            lastFolder = folderFor(folderText);
            lastFolderText = folderText.data();
            lastFolderSize = folderText.size();
        }
        std::string name(nameText);
        m_folders[lastFolder].entries[name].push_back(record);
        // The walk read the entry before its folder was watched: it is read once more, now that any change shows.
        const WatchState state = m_folders[lastFolder].state;
        if (state == WatchState::Watched || state == WatchState::Missing)
            markDirty(lastFolder, name);
    }
    return true;
}

bool LiveResults::withinRoots(std::string_view path) const
{
    return std::any_of(
        m_roots.begin(), m_roots.end(), [path](const std::string& root) { return path.starts_with(root); });
}

std::uint32_t LiveResults::folderFor(std::string_view path)
{
    const auto found = m_folderIndex.find(path);
    if (found != m_folderIndex.end()) {
        Folder& folder = m_folders[found->second];
        if (folder.state == WatchState::Outside) {
            folder.state = WatchState::Pending;
            queueWatch(found->second);
        }
        return found->second;
    }
    const std::uint32_t added = addFolder(std::string(path), true);
    // Its parents, up to the first one known: a folder moved in one of them is then seen as a move.
    std::string_view up = path;
    std::string_view parent;
    while (parentFolder(up, parent) && !m_folderIndex.contains(parent)) {
        addFolder(std::string(parent), false);
        up = parent;
    }
    return added;
}

std::uint32_t LiveResults::addFolder(std::string path, bool holdsRecords)
{
    const auto index = static_cast<std::uint32_t>(m_folders.size());
    const bool watched = holdsRecords || withinRoots(path);
    m_folderIndex.emplace(path, index);
    Folder& folder = m_folders.emplace_back();
    folder.path = std::move(path);
    folder.state = watched ? WatchState::Pending : WatchState::Outside;
    if (watched)
        queueWatch(index);
    return index;
}

void LiveResults::queueWatch(std::uint32_t folder)
{
    if (m_watch.LimitReached()) {
        m_folders[folder].state = WatchState::Unwatched;
        return;
    }
    m_toWatch.push_back(folder);
}

std::size_t LiveResults::WatchFolders(std::size_t count, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    for (std::size_t done = 0; done < count && m_nextToWatch < m_toWatch.size(); ++done) {
        // One watch call takes some microseconds: the clock is read at every few of them.
        if (deadline && done > 0 && done % 8 == 0 && std::chrono::steady_clock::now() >= *deadline)
            break;
        const std::uint32_t folder = m_toWatch[m_nextToWatch++];
        Folder& entry = m_folders[folder];
        if (entry.state != WatchState::Pending)
            continue;
        switch (m_watch.Add(entry.path, folder)) {
        case FolderWatch::AddOutcome::Added:
            entry.state = WatchState::Watched;
            // Whatever changed since the walk read the entries is seen now; whatever changes later, the watch tells.
            markAllDirty(folder);
            break;
        case FolderWatch::AddOutcome::Missing:
            // A folder gone since the walk listed it took its entries with it.
            entry.state = WatchState::Missing;
            markAllDirty(folder);
            break;
        case FolderWatch::AddOutcome::Failed:
            entry.state = WatchState::Unwatched;
            break;
        case FolderWatch::AddOutcome::LimitReached:
            entry.state = WatchState::Unwatched;
            for (; m_nextToWatch < m_toWatch.size(); ++m_nextToWatch)
                m_folders[m_toWatch[m_nextToWatch]].state = WatchState::Unwatched;
            break;
        }
    }
    if (m_nextToWatch == m_toWatch.size()) {
        m_toWatch.clear();
        m_nextToWatch = 0;
    }
    return m_toWatch.size() - m_nextToWatch;
}

void LiveResults::End()
{
    // Closing the watch of many folders and freeing what was kept of their entries takes tens of milliseconds each,
    // which the window's next search would wait for as it starts: a thread of its own lets go of them.
    UniqueFd watch = m_watch.ReleaseHandle();
    if (watch.valid() || !m_folders.empty()) {
        if (m_release.joinable())
            m_release.join();
        m_release = std::jthread(
            [watch = std::move(watch), folders = std::move(m_folders), index = std::move(m_folderIndex)]() mutable {
                watch.reset();
                folders.clear();
                index.clear();
            });
    }
    m_list = nullptr;
    m_filters.reset();
    m_roots.clear();
    m_taken = 0;
    m_folders.clear();
    m_folderIndex.clear();
    m_toWatch.clear();
    m_nextToWatch = 0;
    m_gone.clear();
    m_filteredOut.clear();
    m_events.clear();
    m_dirtyFolders.clear();
}

void LiveResults::ReadEvents()
{
    if (m_list != nullptr)
        m_watch.ReadEvents(m_events);
}

void LiveResults::markDirty(std::uint32_t folder, const std::string& name)
{
    Folder& entry = m_folders[folder];
    if (entry.allDirty || entry.state == WatchState::Retired || !entry.entries.contains(name))
        return;
    entry.dirtyNames.insert(name);
    if (!entry.queued) {
        entry.queued = true;
        m_dirtyFolders.push_back(folder);
    }
}

void LiveResults::markAllDirty(std::uint32_t folder)
{
    Folder& entry = m_folders[folder];
    if (entry.entries.empty() || entry.state == WatchState::Retired)
        return;
    entry.allDirty = true;
    entry.dirtyNames.clear();
    if (!entry.queued) {
        entry.queued = true;
        m_dirtyFolders.push_back(folder);
    }
}

std::vector<const TKvFindElement*> LiveResults::ApplyEvents(TFileTime now, std::size_t budget)
{
    std::vector<const TKvFindElement*> changed;
    if (m_list == nullptr)
        return changed;
    // A move's two halves pair by their cookie; a half without the other is an entry that left the watched folders,
    // or came into them, and its name is read again like any other.
    struct MovedAway {
        std::uint32_t folder;
        std::string name;
    };
    std::unordered_map<std::uint32_t, MovedAway> movedAway;
    std::vector<FolderEvent> events;
    events.swap(m_events);
    for (FolderEvent& event : events) {
        switch (event.What) {
        case FolderEvent::Kind::Changed:
        case FolderEvent::Kind::Removed:
            markDirty(event.Tag, event.Name);
            break;
        case FolderEvent::Kind::MovedFrom:
            markDirty(event.Tag, event.Name);
            movedAway[event.Cookie] = MovedAway { event.Tag, std::move(event.Name) };
            break;
        case FolderEvent::Kind::MovedTo: {
            const auto away = movedAway.find(event.Cookie);
            if (away != movedAway.end()) {
                const std::uint32_t from = away->second.folder;
                moveEntry(from, away->second.name, event.Tag, event.Name, now, changed);
                // A folder takes the folders below it along, whether or not it is a result itself.
                moveFolder(m_folders[from].path + away->second.name + "/", m_folders[event.Tag].path + event.Name + "/",
                    now, changed);
                movedAway.erase(away);
            }
            // Whether the entry was followed or came from elsewhere, its status is read at its new name.
            markDirty(event.Tag, event.Name);
            break;
        }
        case FolderEvent::Kind::FolderGone:
            folderGone(event.Tag);
            break;
        case FolderEvent::Kind::Overflow:
            for (std::uint32_t folder = 0; folder < m_folders.size(); ++folder)
                markAllDirty(folder);
            break;
        }
    }

    // In the order they were queued, so that a folder waits for no more than the budgets of those before it.
    std::size_t done = 0;
    std::size_t read = 0;
    while (done < m_dirtyFolders.size() && read < budget) {
        Folder& folder = m_folders[m_dirtyFolders[done++]];
        read += folder.allDirty ? folder.entries.size() : folder.dirtyNames.size();
        recheckFolder(folder, now, changed);
    }
    m_dirtyFolders.erase(m_dirtyFolders.begin(), m_dirtyFolders.begin() + static_cast<std::ptrdiff_t>(done));

    // Each record once, whatever happened to it.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

void LiveResults::moveEntry(std::uint32_t fromFolder, const std::string& fromName, std::uint32_t toFolder,
    const std::string& toName, TFileTime now, std::vector<const TKvFindElement*>& changed)
{
    Folder& from = m_folders[fromFolder];
    const auto moving = from.entries.find(fromName);
    if (moving == from.entries.end())
        return;
    std::vector<TKvFindElement*> records = std::move(moving->second);
    from.entries.erase(moving);
    from.dirtyNames.erase(fromName);

    Folder& to = m_folders[toFolder];
    std::vector<TKvFindElement*>& there = to.entries[toName];
    // The entry moved over replaced the one these records showed: they are gone for good and no longer followed.
    for (const TKvFindElement* replaced : there)
        markGone(replaced, now, changed);
    there = std::move(records);
    for (TKvFindElement* record : there) {
        // The members of a renamed or moved archive follow it inside it.
        if (record->ArchivePath().empty())
            m_list->MoveEntry(*record, to.path, toName);
        else
            m_list->MoveArchive(*record, to.path + toName);
        m_gone.erase(record);
        changed.push_back(record);
    }
}

void LiveResults::moveFolder(
    const std::string& fromPath, const std::string& toPath, TFileTime now, std::vector<const TKvFindElement*>& changed)
{
    if (fromPath == toPath)
        return;
    std::vector<std::uint32_t> moving;
    for (auto at = m_folderIndex.lower_bound(fromPath); at != m_folderIndex.end() && at->first.starts_with(fromPath);) {
        moving.push_back(at->second);
        at = m_folderIndex.erase(at);
    }
    if (moving.empty())
        return;
    // The system moves a folder only onto an empty one: what was followed there is gone, and is followed no more.
    for (auto at = m_folderIndex.lower_bound(toPath); at != m_folderIndex.end() && at->first.starts_with(toPath);) {
        Folder& replaced = m_folders[at->second];
        for (const auto& [name, records] : replaced.entries) {
            for (const TKvFindElement* record : records)
                markGone(record, now, changed);
        }
        replaced.state = WatchState::Retired;
        at = m_folderIndex.erase(at);
    }
    for (const std::uint32_t index : moving) {
        Folder& folder = m_folders[index];
        folder.path = toPath + folder.path.substr(fromPath.size());
        m_folderIndex.emplace(folder.path, index);
        for (const auto& [name, records] : folder.entries) {
            for (TKvFindElement* record : records) {
                if (record->ArchivePath().empty())
                    m_list->MoveEntry(*record, folder.path, name);
                else
                    m_list->MoveArchive(*record, folder.path + name);
                changed.push_back(record);
            }
        }
    }
}

void LiveResults::folderGone(std::uint32_t folder)
{
    Folder& gone = m_folders[folder];
    if (gone.state == WatchState::Retired)
        return;
    // The folders below it went with it, or moved with it: what their paths name now is read again.
    for (auto at = m_folderIndex.lower_bound(gone.path); at != m_folderIndex.end() && at->first.starts_with(gone.path);
         ++at)
        markAllDirty(at->second);
    // A folder moved and followed is watched again at its new path (its events between the two watches are covered
    // by that second look); at a path that names nothing now it is missing.
    switch (m_watch.Add(gone.path, folder)) {
    case FolderWatch::AddOutcome::Added:
        gone.state = WatchState::Watched;
        break;
    case FolderWatch::AddOutcome::Missing:
        gone.state = WatchState::Missing;
        break;
    case FolderWatch::AddOutcome::Failed:
    case FolderWatch::AddOutcome::LimitReached:
        gone.state = WatchState::Unwatched;
        break;
    }
}

void LiveResults::recheckFolder(Folder& folder, TFileTime now, std::vector<const TKvFindElement*>& changed)
{
    std::vector<std::string> names;
    if (folder.allDirty) {
        names.reserve(folder.entries.size());
        for (const auto& [name, records] : folder.entries)
            names.push_back(name);
    } else {
        names.assign(folder.dirtyNames.begin(), folder.dirtyNames.end());
    }
    folder.dirtyNames.clear();
    folder.allDirty = false;
    folder.queued = false;
    if (folder.state == WatchState::Retired)
        return;

    // The folder is reached by its path now, as the walk's base is: what the path names is what the rows say.
    const TOpenedFolder opened = OpenBaseFolder(folder.path);
    if (!opened.Fd.valid()) {
        // A folder that is not there any more took its entries with it; one that cannot be read says nothing.
        if (opened.Error != ENOENT && opened.Error != ENOTDIR)
            return;
        for (const std::string& name : names) {
            const auto found = folder.entries.find(name);
            if (found == folder.entries.end())
                continue;
            for (const TKvFindElement* record : found->second)
                markGone(record, now, changed);
        }
        return;
    }
    for (const std::string& name : names) {
        const auto found = folder.entries.find(name);
        if (found == folder.entries.end())
            continue;
        for (TKvFindElement* record : found->second) {
            std::int64_t ownSize = 0;
            const TRecheckOutcome outcome = RecheckRecord(opened.Fd.get(), *record, m_targetMode, &ownSize);
            if (outcome == TRecheckOutcome::Gone) {
                markGone(record, now, changed);
                continue;
            }
            // Back again under its name: the row is true again.
            const bool wasGone = m_gone.erase(record) != 0;
            if (wasGone || outcome == TRecheckOutcome::Changed)
                changed.push_back(record);
            // A member shows its archive's status, not one of its own that the filters could test.
            if (outcome != TRecheckOutcome::Changed || !m_filters || !record->ArchivePath().empty())
                continue;
            // The filters test the entry's own size, also where the row shows a shortcut target's.
            const std::int64_t shownSize = record->Size;
            record->Size = ownSize;
            const bool passes = m_filters->Passes(*record);
            record->Size = shownSize;
            if (passes)
                m_filteredOut.erase(record);
            else
                m_filteredOut[record] = ownSize;
        }
    }
}

void LiveResults::markGone(const TKvFindElement* record, TFileTime now, std::vector<const TKvFindElement*>& changed)
{
    if (m_gone.try_emplace(record, now).second)
        changed.push_back(record);
}

std::vector<const TKvFindElement*> LiveResults::TakeFilteredOut()
{
    std::vector<const TKvFindElement*> out;
    out.reserve(m_filteredOut.size());
    for (const auto& [record, size] : m_filteredOut)
        out.push_back(record);
    std::sort(out.begin(), out.end());
    for (const TKvFindElement* record : out)
        Forget(*record);
    return out;
}

const TFileTime* LiveResults::GoneSince(const TKvFindElement& record) const
{
    const auto found = m_gone.find(&record);
    return found == m_gone.end() ? nullptr : &found->second;
}

void LiveResults::Forget(const TKvFindElement& record)
{
    m_gone.erase(&record);
    m_filteredOut.erase(&record);
    const auto [folderText, nameText] = watchedEntry(record);
    const auto folder = m_folderIndex.find(std::string(folderText));
    if (folder == m_folderIndex.end())
        return;
    Folder& entry = m_folders[folder->second];
    const std::string entryName(nameText);
    const auto name = entry.entries.find(entryName);
    if (name == entry.entries.end())
        return;
    std::erase(name->second, &record);
    if (name->second.empty()) {
        entry.entries.erase(name);
        entry.dirtyNames.erase(entryName);
    }
}

void LiveResults::ForgetAt(std::size_t position)
{
    if (m_list == nullptr || position >= m_list->Count())
        return;
    Forget((*m_list)[position]);
    if (position < m_taken)
        --m_taken;
}

} // namespace kelvane
