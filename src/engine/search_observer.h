#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

/// What a front end hears from a running search. Every call comes from inside the walk, on the walk's thread;
/// an exception thrown here ends the walk and reaches the caller of the walk.
class TSearchObserver {
public:
    virtual ~TSearchObserver() = default;

    /// A new progress text: " (" + results so far + ") " + a path.
    virtual void ProgressText(const std::string& /*text*/) { }
    /// The walk lets pending window events run (Stop, painting, scrolling happen here).
    virtual void LetEventsRun() { }
    /// False when what LetEventsRun does can never add or remove entries of folders (it only writes results to
    /// an output already open, say): the walk then need not look again at the folders read ahead of it.
    virtual bool EventsMayChangeFiles() const { return true; }
    /// Besides its fixed points (every 100 listed entries, each file the text search opens, ...), the walk lets
    /// events run whenever this many milliseconds have passed since it last did, checked after every listed
    /// entry, before every folder it enters and between the blocks of a file it reads for text: a window stays
    /// answerable whatever the folder and file sizes. 0 makes each of those checks a point of its own; a
    /// negative value (the default) keeps only the fixed points, and the walk never reads the clock.
    virtual int EventIntervalMs() const { return -1; }
    /// A result was appended while fewer than 40 are listed; `resultCount` is the count with it.
    virtual void EarlyResult(std::size_t /*resultCount*/) { }
    /// The walk could not open or list the folder `folderPath` (error number `error`) and went on without it.
    virtual void FolderNotListed(const std::string& /*folderPath*/, int /*error*/) { }
};

} // namespace kelvane
