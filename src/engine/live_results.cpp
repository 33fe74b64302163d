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

} // namespace

LiveResults::LiveResults() = default;

LiveResults::~LiveResults() = default;

void LiveResults::Begin(TResultList& list, bool targetMode)
{
    End();
    m_list = &list;
    m_targetMode = targetMode;
    // The records of a folder come one after the other and share its text, so most look-ups are saved.
    const char* lastFolderText = nullptr;
    std::size_t lastFolderSize = 0;
    std::uint32_t lastFolder = 0;
    for (TKvFindElement* record : list.Items()) {
        // A member of an archive is followed under its archive's name, in the archive's folder.
        const auto [folderText, name] = watchedEntry(*record);
        // A member's archive folder begins its own folder's text: the same start with another length is another folder.
        if (lastFolderText == nullptr || folderText.data() != lastFolderText || folderText.size() != lastFolderSize) {
            std::string path(folderText);
            const auto [found, added] = m_folderIndex.try_emplace(path, static_cast<std::uint32_t>(m_folders.size()));
            if (added)
                m_folders.push_back(Folder { std::move(path), {}, {}, false, false });
            lastFolder = found->second;
            lastFolderText = folderText.data();
            lastFolderSize = folderText.size();
        }
        m_folders[lastFolder].entries[std::string(name)].push_back(record);
    }
}

std::size_t LiveResults::WatchFolders(std::size_t count)
{
    for (std::size_t done = 0; done < count && m_nextToWatch < m_folders.size(); ++done) {
        const auto folder = static_cast<std::uint32_t>(m_nextToWatch);
        const FolderWatch::AddOutcome outcome = m_watch.Add(m_folders[folder].path, folder);
        if (outcome == FolderWatch::AddOutcome::LimitReached) {
            m_nextToWatch = m_folders.size();
            break;
        }
        // A folder gone since the walk listed it took its entries with it.
        if (outcome == FolderWatch::AddOutcome::Missing)
            markAllDirty(folder);
        ++m_nextToWatch;
    }
    return m_folders.size() - m_nextToWatch;
}

void LiveResults::End()
{
    m_watch.Release();
    m_list = nullptr;
    m_folders.clear();
    m_folderIndex.clear();
    m_nextToWatch = 0;
    m_gone.clear();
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
    if (entry.allDirty || !entry.entries.contains(name))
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
    entry.allDirty = true;
    entry.dirtyNames.clear();
    if (!entry.queued) {
        entry.queued = true;
        m_dirtyFolders.push_back(folder);
    }
}

std::vector<const TKvFindElement*> LiveResults::ApplyEvents(TFileTime now)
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
                moveEntry(away->second.folder, away->second.name, event.Tag, event.Name, now, changed);
                movedAway.erase(away);
            }
            // Whether the entry was followed or came from elsewhere, its status is read at its new name.
            markDirty(event.Tag, event.Name);
            break;
        }
        case FolderEvent::Kind::FolderGone:
            markAllDirty(event.Tag);
            break;
        case FolderEvent::Kind::Overflow:
            for (std::uint32_t folder = 0; folder < m_folders.size(); ++folder)
                markAllDirty(folder);
            break;
        }
    }

    std::vector<std::uint32_t> dirty;
    dirty.swap(m_dirtyFolders);
    for (const std::uint32_t folder : dirty)
        recheckFolder(m_folders[folder], now, changed);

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
            const TRecheckOutcome outcome = RecheckRecord(opened.Fd.get(), *record, m_targetMode);
            if (outcome == TRecheckOutcome::Gone) {
                markGone(record, now, changed);
                continue;
            }
            // Back again under its name: the row is true again.
            const bool wasGone = m_gone.erase(record) != 0;
            if (wasGone || outcome == TRecheckOutcome::Changed)
                changed.push_back(record);
        }
    }
}

void LiveResults::markGone(const TKvFindElement* record, TFileTime now, std::vector<const TKvFindElement*>& changed)
{
    if (m_gone.try_emplace(record, now).second)
        changed.push_back(record);
}

const TFileTime* LiveResults::GoneSince(const TKvFindElement& record) const
{
    const auto found = m_gone.find(&record);
    return found == m_gone.end() ? nullptr : &found->second;
}

void LiveResults::Forget(const TKvFindElement& record)
{
    m_gone.erase(&record);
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

} // namespace kelvane
