#pragma once

// What a walk keeps while it runs: for the files of TFileSearcher alone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "engine/file_searcher.h"
#include "engine/folder_access.h"
#include "engine/folder_chain.h"
#include "engine/folder_scout.h"
#include "engine/indexed_read_ahead.h"
#include "engine/mask_list.h"
#include "engine/walk_index.h"

namespace kelvane {

inline constexpr std::size_t kListingBufferSize = 64 * 1024;

// What the walk keeps of each folder it is in: the sorted listing and the subfolders still to walk, one frame of
// the walk's stack. Kept from folder to folder at the same depth, so that their memory is reused.
struct LevelScratch {
    // The folder's listing: `own`, or that of `scouted` while the entries of a folder listed ahead are handled.
    const TFolderListing* listing = nullptr;
    TFolderListing own;
    std::unique_ptr<TScoutedFolder> scouted;
    // The threads ahead were asked for the folder already, as it was entered; `scoutedByName`: its handle was
    // taken from what they prepared, the name seen to lead to that very folder, unchanged.
    bool askedAhead = false;
    bool scoutedByName = false;
    struct stat statusByName { };
    // What the walk took from the threads reading the index's folders ahead as the folder was entered.
    enum class TakenAhead {
        // Nothing yet: they are asked as the folder is listed.
        None,
        // They had nothing of use: the walk lists the folder itself.
        Asked,
        // `scouted`, with its handle there, still to check against the walk's own status of the folder.
        Unchecked,
        // `scouted`, checked by the thread after everything the walk ran: its handle is the folder's in the chain.
        Checked,
    };
    TakenAhead takenAhead = TakenAhead::None;
    // The row of the folder taken so in the index's table (TIndexedReadAhead::kNoRow when not known).
    std::size_t takenAheadRow = TIndexedReadAhead::kNoRow;
    std::vector<std::uint32_t> subfolders;
    // The next of `subfolders` to walk.
    std::size_t nextSubfolder = 0;
    // The folder's slot among the watched ones, when this walk took it as watched and in its place (0: not).
    std::uint32_t slot = 0;
};

struct TFileSearcher::WalkContext {
    WalkContext(int heldLimit, int& entryFolderFd, std::size_t& reopened)
        : chain(heldLimit, entryFolderFd, reopened)
    {
    }

    // Cuts the walk's path back to `length` bytes.
    void cutPath(std::size_t length)
    {
        path.resize(length);
        pathShared = std::min(pathShared, length);
    }

    std::unique_ptr<TMaskList> masks;
    std::unordered_set<std::string> excluded;
    // The lengths of the excluded paths: only a path of one of them needs to be looked up.
    std::unordered_set<std::size_t> excludedLengths;
    bool subfolders = false;
    TVirtualFileSystems virtualFs;
    FolderChain chain;
    // The path of the folder being walked, ending in "/" (or empty for an empty base).
    std::string path;
    // How many bytes at the start of `path` the current entry's folder path (m_folderPath) still shares with it.
    std::size_t pathShared = 0;
    std::unique_ptr<char[]> buffer;
    // The walk's stack: one frame per depth, from the base down to the folder in hand, and a few spare ones below
    // it. A deque, so that a deeper level never moves the ones above it.
    std::deque<LevelScratch> levels;
    std::string upperName;
    // Set when the listings need not keep every entry.
    std::optional<TCandidateFilter> filter;
    // The threads preparing folders ahead, if any.
    std::unique_ptr<TFolderScout> scout;
    // Or, in a names search of a tree the index holds, those reading its folders' statuses in batches.
    std::unique_ptr<TIndexedReadAhead> readAhead;
    // The listing index, when the walk has one.
    std::unique_ptr<TWalkIndex> index;
    // Folders whose listings the index kept may be entered without opening them (enterUnopened).
    bool enterUnopened = false;
    // The folder just entered so, and its status then.
    bool enteredUnopened = false;
    struct stat enteredStatus { };
    // Its path from the nearest folder held.
    std::string relative;
    // The watched folders, when the walk reads the index and no threads work ahead of it.
    TQuietFolders* quiet = nullptr;
    // The slot of the folder just entered when it was found quiet: its kept listing stands for it.
    std::uint32_t quietSlot = 0;
    // EventsRan's count when the folder listed ahead whose entries are handled (m_entriesAhead) was last checked.
    std::uint64_t eventsSeen = 0;
};

} // namespace kelvane
