#pragma once

// The walk's chain of the folders it is in: for file_searcher.cpp and folder_chain.cpp alone.

#include <cstddef>
#include <deque>
#include <vector>

#include "base/unique_fd.h"
#include "engine/file_searcher.h"
#include "engine/folder_access.h"
#include "engine/folder_scout.h"
#include "engine/indexed_read_ahead.h"

namespace kelvane {

// The folders the walk is in, from the base (level 0) down to the one it lists, with the open handles of some of
// them. The base's handle is held for the whole walk; below it at most `limit` handles are: those of the deepest
// folders, and of folders spread above them at distances that grow with the height, so that coming back up a deep
// chain, a folder whose handle was let go is never far below one still held. Such a folder is opened again from
// the nearest ancestor still held, one name at a time, without following links, and must turn out to be the same
// folder (device and inode) as before. A folder whose listing the index kept may be entered without opening it
// (pushUnopened): it is opened the same way once the walk needs its handle.
class TFileSearcher::FolderChain {
public:
    // `watchedFd` is cleared whenever the handle it holds is closed here; `reopened` counts the folders opened again.
    FolderChain(int limit, int& watchedFd, std::size_t& reopened);

    // The length of the walk's folder path at `level`.
    std::size_t pathLength(int level) const { return m_levels[static_cast<std::size_t>(level)].pathLength; }

    // Adds the next folder down, letting go of a handle held higher up when there are too many. `name` must stay
    // valid until the folder is left.
    void push(const char* name, TOpenedFolder folder, std::size_t pathLength);
    // Adds the next folder down without a handle: the folder `identity` names, opened when its handle is needed.
    // With `quiet`, its place is watched and nothing was reported there: it is opened the first time without
    // a look at which folder it is (a folder put in its place is reported to the next walk).
    void pushUnopened(const char* name, const FolderIdentity& identity, std::size_t pathLength, bool quiet = false);

    // Gives the deepest folder, entered without a handle, the handle `fd` opened of it elsewhere (the very folder).
    void adopt(UniqueFd fd);

    // The threads ahead, which close the handles the walk lets go (null: the walk closes them).
    void setCloser(TFolderScout* closer) { m_closer = closer; }
    // The same for the threads reading the index's folders ahead.
    void setIndexedCloser(TIndexedReadAhead* closer) { m_indexedCloser = closer; }

    // Leaves the deepest folder.
    void pop();

    // True when the handle of the folder at `level` is held.
    bool held(int level) const { return m_levels[static_cast<std::size_t>(level)].fd.valid(); }
    // The handle held nearest above or at `level`, the deepest folder, and in `heldLevel` the level it is of.
    int nearestHeld(int level, int& heldLevel) const;

    // The handle of the folder at `level`, the deepest, opened (again) when it is not held; -1 with `error` set when
    // that folder cannot be reached any more (removed, or something else put in its place).
    int handle(int level, int& error);

private:
    struct Level {
        // NUL-terminated, in the listing of the folder above, which stays as it is while its subfolders are walked.
        const char* name = "";
        UniqueFd fd;
        // Which folder it is, taken when its handle is let go (or when it was entered without one).
        FolderIdentity identity;
        bool identified = false;
        // Its handle was held once: opening it is opening it again.
        bool wasOpened = false;
        // Entered as quiet (pushUnopened).
        bool quiet = false;
        std::size_t pathLength = 0;
    };

    static void growHandleTable(int fd, int highest);
    void close(UniqueFd& fd);
    void trim(std::size_t below);

    std::vector<Level> m_levels;
    // The levels below the base whose handles are held, from the highest down.
    // A deque: the handles let go are among the highest, and erasing one moves only those above it.
    std::deque<std::size_t> m_held;
    std::size_t m_limit;
    // The deepest levels of the walk whose handles are never let go: all but kSpread of the handles, or half of
    // them when there are few. Each folder entered looks for a handle to let go among the others only, so that
    // holding thousands of handles costs no more per folder than holding a hundred.
    static constexpr std::size_t kSpread = 64;
    std::size_t m_window;
    bool m_tableGrown = false;
    TFolderScout* m_closer = nullptr;
    TIndexedReadAhead* m_indexedCloser = nullptr;
    int& m_watchedFd;
    std::size_t& m_reopened;
};

} // namespace kelvane
