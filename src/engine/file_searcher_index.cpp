#include "engine/file_searcher.h"

// The walk's dealings with the listing index: folders checked and entered without opening them, their kept
// listings, and the folders the threads reading the index ahead prepared.

#include <algorithm>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/quiet_folders.h"
#include "engine/walk_context.h"

namespace kelvane {

namespace {

// The last name of the walk's path `path` (which ends in "/").
std::string_view lastName(const std::string& path)
{
    const std::string_view folder(path.data(), path.size() - 1);
    return folder.substr(folder.rfind('/') + 1);
}

} // namespace

int TFileSearcher::fillListing(
    WalkContext& context, int& fd, int level, const std::function<bool()>& goOn, bool unopened)
{
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    TListingFilter* filter = context.filter ? &*context.filter : nullptr;
    struct stat status { };
    // A folder entered without its handle is opened after all: false, its listing left empty and `error` set, when
    // it cannot be.
    const auto openAfterAll = [&](int& error) {
        fd = context.chain.handle(level, error);
        if (fd >= 0)
            return true;
        scratch.own.Clear();
        scratch.listing = &scratch.own;
        return false;
    };
    scratch.slot = 0;
    if (const std::uint32_t quietSlot = std::exchange(context.quietSlot, 0); quietSlot != 0) {
        // Quiet since its kept listing was confirmed: no status to read.
        if (context.index->TakeQuiet(context.path, scratch.own, filter, goOn)) {
            scratch.slot = quietSlot;
            scratch.listing = &scratch.own;
            return 0;
        }
        // Its record turned out damaged: the folder is opened and listed after all.
        if (int error = 0; !openAfterAll(error))
            return error;
        unopened = false;
    }
    if (context.readAhead && (unopened || fd >= 0)) {
        const std::uint64_t eventsBefore = m_eventsRan;
        if (takeReadAhead(context, fd, level, goOn, unopened))
            return 0;
        if (unopened && eventsBefore != m_eventsRan) {
            // Events ran while the walk waited: what its status told of the folder may be out of date, so it is
            // opened and looked at anew.
            if (int error = 0; !openAfterAll(error))
                return error;
            unopened = false;
        }
    }
    if (unopened) {
        if (context.index->Take(context.path, context.enteredStatus, context.virtualFs, scratch.own, filter, goOn)) {
            scratch.listing = &scratch.own;
            return 0;
        }
        // Its record turned out damaged: the folder is opened and listed after all.
        if (int error = 0; !openAfterAll(error))
            return error;
    }
    // Watched before its status is read, so that whatever changes after is reported.
    TQuietTicket ticket;
    if (context.quiet && fd >= 0 && context.index->Covers(context.path)) {
        if (level == 0)
            ticket = context.quiet->Watch(0, context.index->AbsoluteBase(), fd);
        else if (const std::uint32_t parent = context.levels[static_cast<std::size_t>(level - 1)].slot; parent != 0)
            ticket = context.quiet->Watch(parent, lastName(context.path), fd);
    }
    // A folder entered with the handle the threads ahead kept has its status read already, from its name.
    if (scratch.scoutedByName)
        status = scratch.statusByName;
    const bool indexed = context.index && fd >= 0 && context.index->Covers(context.path)
        && (scratch.scoutedByName || ::fstat(fd, &status) == 0);
    // Tells the watched folders which folder this is, and whether the index now keeps the listing the walk uses.
    const auto confirm = [&](bool confirmed) {
        if (ticket.Slot == 0 || !indexed)
            return;
        if (context.virtualFs.UntrustedTimes(status.st_dev))
            confirmed = false;
        context.quiet->Confirm(ticket,
            { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino) }, confirmed,
            confirmed ? context.index->LastListingHash() : 0);
        scratch.slot = ticket.Slot;
    };
    if (indexed && !context.scout
        && context.index->Take(context.path, status, context.virtualFs, scratch.own, filter, goOn)) {
        scratch.listing = &scratch.own;
        confirm(true);
        return 0;
    }
    int listingError = 0;
    // The threads ahead leave the folders of the longest paths to the walk.
    if (context.scout && context.path.size() <= TFolderScout::kMaxPathBytes) {
        if (!scratch.askedAhead)
            scratch.scouted = context.scout->Take(context.path, goOn, std::max(ScoutWaitMs, 1));
        // Used only when the folder in hand is still the one listed, unchanged since, and that not long ago.
        const bool same = scratch.scouted && (scratch.scoutedByName || scratch.scouted->Same(fd));
        if (scratch.scouted
            && (!same
                || !(scratch.scouted->FromIndex
                    || scratch.scouted->SettledFor(std::chrono::milliseconds(SettledAfterMs)))
                || std::chrono::steady_clock::now() - scratch.scouted->ReadyAt
                    > std::chrono::milliseconds(ListedAheadMaxAgeMs)))
            context.scout->GiveBack(std::move(scratch.scouted));
    }
    scratch.askedAhead = false;
    scratch.scoutedByName = false;
    if (scratch.scouted) {
        scratch.listing = &scratch.scouted->Listing;
        listingError = scratch.scouted->ListingError;
        // What is recorded is the whole listing, which the threads kept beside the one the masks leave (or which
        // is that one, when the masks left nothing out).
        if (indexed && scratch.scouted->FromIndex)
            context.index->TakenAhead(context.path);
        else if (indexed && listingError == 0 && (scratch.scouted->HasWhole || scratch.listing->Skipped() == 0))
            context.index->Record(context.path, status, context.virtualFs,
                scratch.scouted->HasWhole ? scratch.scouted->Whole : *scratch.listing);
        // Listed before it was watched: only which folder it is counts.
        confirm(false);
        context.eventsSeen = m_eventsRan;
        m_entriesAhead = scratch.scouted.get();
        ++m_foldersListedAhead;
    } else {
        scratch.listing = &scratch.own;
        // What is recorded is the whole listing; the filter is applied to it afterwards.
        listingError = scratch.own.Read(fd, context.buffer.get(), kListingBufferSize, indexed ? nullptr : filter, goOn);
        const bool recorded = indexed && listingError == 0 && m_running;
        if (recorded)
            context.index->Record(context.path, status, context.virtualFs, scratch.own);
        confirm(recorded);
        if (indexed && filter != nullptr)
            scratch.own.KeepOnly(*filter);
        // In a text search the threads ahead search the files of this folder while the walk is in it.
        if (m_scout != nullptr && ReadAheadFinder && m_running) {
            m_scout->ReadOwnFolder(fd, scratch.own);
            m_ownFolderAhead = true;
        }
    }
    return listingError;
}

bool TFileSearcher::enterUnopened(WalkContext& context, int level, const char* name)
{
    if (!context.readAhead)
        return enterChecked(context, level, name);
    if (context.levels.size() <= static_cast<std::size_t>(level) + 1)
        context.levels.emplace_back();
    LevelScratch& next = context.levels[static_cast<std::size_t>(level) + 1];
    next.takenAhead = LevelScratch::TakenAhead::Asked;
    UniqueFd handle;
    std::uint64_t eventsAtCheck = 0;
    const auto goOn = [this] {
        FolderBeingListed();
        return m_running;
    };
    std::unique_ptr<TScoutedFolder> ahead = context.readAhead->TakeFolder(
        context.path, handle, goOn, std::max(ScoutWaitMs, 1), m_eventsRan, eventsAtCheck, next.takenAheadRow);
    if (ahead && handle.valid()
        && std::chrono::steady_clock::now() - ahead->ReadyAt <= std::chrono::milliseconds(ListedAheadMaxAgeMs)) {
        if (eventsAtCheck == m_eventsRan) {
            // The thread opened the folder by its names and found it the one the index keeps after everything the
            // walk ran: its check stands for the walk's, and the status call on the name is saved.
            FolderIdentity identity;
            identity.Device = ahead->Device;
            identity.Inode = ahead->Inode;
            context.chain.pushUnopened(name, identity, context.path.size());
            context.chain.adopt(std::move(handle));
            next.scouted = std::move(ahead);
            next.takenAhead = LevelScratch::TakenAhead::Checked;
            return true;
        }
        ahead->Handle = std::move(handle);
        next.scouted = std::move(ahead);
        next.takenAhead = LevelScratch::TakenAhead::Unchecked;
    }
    if (enterChecked(context, level, name))
        return true;
    // Not entered so: the folder is opened and listed by the walk.
    if (next.scouted) {
        next.scouted->Handle.reset();
        context.readAhead->GiveBack(std::move(next.scouted));
    }
    next.takenAhead = LevelScratch::TakenAhead::Asked;
    return false;
}

bool TFileSearcher::enterChecked(WalkContext& context, int level, const char* name)
{
    // Whatever else the folder is, it is opened as any folder is, and that tells what it is.
    int heldLevel = 0;
    const int atFd = context.chain.nearestHeld(level, heldLevel);
    const std::size_t from = context.chain.pathLength(heldLevel);
    if (context.path.size() - from > PATH_MAX)
        return false;
    context.relative.assign(context.path, from, context.path.size() - from - 1);
    struct stat& status = context.enteredStatus;
    if (!context.index->StandsUnopened(context.path, atFd, context.relative.c_str(), context.virtualFs, status))
        return false;
    FolderIdentity identity;
    identity.Device = status.st_dev;
    identity.Inode = status.st_ino;
    context.chain.pushUnopened(name, identity, context.path.size());
    context.enteredUnopened = true;
    return true;
}

bool TFileSearcher::needsHandle(WalkContext& context, const TFolderListing& listing)
{
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        // A file kept is a candidate, a link or an entry of unknown type has to be looked at.
        if (listing.Type(i) != DT_DIR)
            return true;
        if (ReportFolders && PassesMasksAfterListing(context.masks.get(), listing.Name(i), DT_DIR, context.upperName))
            return true;
    }
    return false;
}

bool TFileSearcher::takeReadAhead(
    WalkContext& context, int& fd, int level, const std::function<bool()>& goOn, bool unopened)
{
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    const LevelScratch::TakenAhead taken = std::exchange(scratch.takenAhead, LevelScratch::TakenAhead::None);
    if (taken == LevelScratch::TakenAhead::Asked)
        return false;
    if (taken == LevelScratch::TakenAhead::Checked) {
        // Taken as the folder was entered, its handle the chain's; nothing ran since.
        context.index->TakenAhead(context.path, scratch.takenAheadRow);
        scratch.listing = &scratch.scouted->Listing;
        context.eventsSeen = m_eventsRan;
        m_entriesAhead = scratch.scouted.get();
        ++m_foldersListedAhead;
        return true;
    }
    UniqueFd handle;
    std::unique_ptr<TScoutedFolder> ahead;
    const std::uint64_t eventsBefore = m_eventsRan;
    std::size_t row = scratch.takenAheadRow;
    if (taken == LevelScratch::TakenAhead::Unchecked) {
        // Taken as the folder was entered, before the walk's own status call on its name.
        ahead = std::move(scratch.scouted);
        handle = std::move(ahead->Handle);
    } else {
        std::uint64_t eventsAtCheck = 0;
        ahead = context.readAhead->TakeFolder(
            context.path, handle, goOn, std::max(ScoutWaitMs, 1), m_eventsRan, eventsAtCheck, row);
        if (!ahead
            || std::chrono::steady_clock::now() - ahead->ReadyAt > std::chrono::milliseconds(ListedAheadMaxAgeMs))
            return false;
    }
    if (unopened) {
        // Checked by its status just now: the same folder, unchanged, when the thread read it with the same.
        const struct stat& status = context.enteredStatus;
        if (!handle.valid() || ahead->Device != status.st_dev || ahead->Inode != status.st_ino
            || ahead->Modified.tv_sec != status.st_mtim.tv_sec || ahead->Modified.tv_nsec != status.st_mtim.tv_nsec
            || ahead->Changed.tv_sec != status.st_ctim.tv_sec || ahead->Changed.tv_nsec != status.st_ctim.tv_nsec)
            return false;
        // Events ran while the walk waited: the folder may have changed since.
        if (eventsBefore != m_eventsRan && !ahead->Same(handle.get()))
            return false;
        fd = handle.get();
        context.chain.adopt(std::move(handle));
    } else if (!ahead->Same(fd)) {
        return false;
    }
    context.index->TakenAhead(context.path, row);
    scratch.scouted = std::move(ahead);
    scratch.listing = &scratch.scouted->Listing;
    context.eventsSeen = m_eventsRan;
    m_entriesAhead = scratch.scouted.get();
    ++m_foldersListedAhead;
    return true;
}

} // namespace kelvane
