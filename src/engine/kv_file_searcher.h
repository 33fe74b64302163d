#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/file_searcher.h"
#include "engine/find_element.h"

namespace kelvane {

class TMaskList;
class TSearchObserver;
class TTextInFileFinder;
class TTextReadAhead;
struct TextHit;
struct TSearchRequest;

/// The searcher: the walker plus the candidate's road from listed entry to result record. It keeps the results
/// of the walks since the last ClearResults, in the order found.
class TKvFileSearcher : public TFileSearcher {
public:
    /// `observer` hears the progress texts, the event points and the first results; it may be null.
    explicit TKvFileSearcher(TSearchObserver* observer = nullptr);
    ~TKvFileSearcher() override;

    void SetObserver(TSearchObserver* observer) { m_observer = observer; }

    /// How many worker threads read files for text ahead of the walk; 0 or 1: none, the walk reads each file
    /// itself. The results, their order and the observer's calls are the same either way. Defaults to the
    /// number of processors.
    int ReadAheadWorkers;

    /// One walk of the prepared `request` from its base folder, appending to the results: clears the stopped
    /// mark and the counters, builds the 'Filter name' masks when that mode is on (the walk then takes only
    /// shortcut files), walks and releases them. The request must outlive the walk: its filters are read for
    /// every candidate. Throws TKvError when a walk already runs or a mask is invalid; an exception from the
    /// observer ends the walk and propagates.
    void RunWalk(const TSearchRequest& request);
    /// The same from another base folder (the second walk of a shared folder).
    void RunWalk(const TSearchRequest& request, const std::string& baseFolder);

    /// Stop: the walk ends at its next check, and the search counts as stopped.
    void StopSearch();
    /// The user stopped the last walk.
    bool Stopped() const { return m_stopped; }

    /// Releases every result.
    void ClearResults();
    const TResultList& Results() const { return *m_results; }
    /// For reordering the results in place.
    TResultList& Results() { return *m_results; }
    std::size_t ResultCount() const { return m_results->Count(); }

    /// Entries listed by the current (or last) walk.
    std::int64_t EntryCount() const { return m_entryCount; }

    /// The path of the last progress text: the base at the start of a walk, then every 500th listed entry.
    const std::string& StatusPath() const { return m_statusPath; }

    /// " (" + results so far + ") " + path: the progress text.
    std::string ProgressText(const std::string& path) const;

protected:
    void FolderEnter() override;
    void EntryVisited() override;
    void EntryMatched() override;
    void FolderNotListed(const std::string& folderPath, int error) override;
    void FolderListed(int fd, const TFolderListing& listing, const TMaskList* masks) override;
    void FolderHandled() noexcept override;
    void FolderBeingListed() override;

private:
    TextHit findTextInEntry();
    /// A fixed point: the observer lets events run, and the time-based points count from now.
    void letEventsRun();
    /// A time-based point: lets events run when the observer's interval has passed since the last time.
    void eventPointIfDue();
    /// 'View target' mode: describes the current record by its shortcut's target; false when it is dropped.
    bool describeShortcutTarget();

    TSearchObserver* m_observer = nullptr;
    // The request of the running walk; null between walks.
    const TSearchRequest* m_request = nullptr;
    std::unique_ptr<TResultList> m_results;
    // The record being built for the current candidate.
    TKvFindElement m_current;
    std::unique_ptr<TMaskList> m_nameMasks;
    std::unique_ptr<TTextInFileFinder> m_textFinder;
    // The workers of a text search's walk, when it has them.
    std::unique_ptr<TTextReadAhead> m_readAhead;
    // The path shown in the progress text.
    std::string m_statusPath;
    std::int64_t m_entryCount = 0;
    bool m_stopped = false;
    // The time-based points of the running walk: off when the interval is negative.
    bool m_timedEvents = false;
    std::chrono::steady_clock::duration m_eventInterval {};
    std::chrono::steady_clock::time_point m_lastEvents {};
};

/// The masks that stand for shortcut files on this system.
inline constexpr const char* kShortcutMasks = "*.lnk;*.url;*.desktop;";

} // namespace kelvane
