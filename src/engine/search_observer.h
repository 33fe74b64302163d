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
    /// A result was appended while fewer than 40 are listed; `resultCount` is the count with it.
    virtual void EarlyResult(std::size_t /*resultCount*/) { }
    /// The walk could not open or list the folder `folderPath` (error number `error`) and went on without it.
    virtual void FolderNotListed(const std::string& /*folderPath*/, int /*error*/) { }
};

} // namespace kelvane
