#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/candidate_pipeline.h"
#include "engine/file_searcher.h"
#include "engine/find_element.h"
#include "engine/search_request.h"

namespace kelvane {

class TMaskList;
class ExtractClient;
class TSearchObserver;
class TTextInFileFinder;
class TResultSink;
struct TextHit;

/// The searcher: the walker plus the candidate's road from listed entry to result record. It keeps the results
/// of the walks since the last ClearResults, in the order found.
class TKvFileSearcher : public TFileSearcher {
public:
    /// `observer` hears the progress texts, the event points and the first results; it may be null.
    explicit TKvFileSearcher(TSearchObserver* observer = nullptr);
    ~TKvFileSearcher() override;

    void SetObserver(TSearchObserver* observer) { m_observer = observer; }

    /// How many worker threads list folders and read files for text ahead of the walk; 0 or 1: none, the walk
    /// reads each file itself. A names search takes two of them when it may have four or more. The results,
    /// their order and the observer's calls are the same either way. Defaults to the number of processors this
    /// process may run on (UsableProcessorCount).
    int ReadAheadWorkers;

    /// One walk of `search` from its base folder, appending to the results: clears the stopped mark and the
    /// counters, builds the 'Filter name' masks when that mode is on (the walk then takes only shortcut files),
    /// walks and releases them. The walk keeps a copy of `search`. The candidates are judged by `live` as it is at
    /// each of them (null: the options `search` started with); it must outlive the walk, and only the walk's
    /// thread may change it. Throws TKvError when a walk already runs or a mask is invalid; an exception from the
    /// observer ends the walk and propagates.
    void RunWalk(const TPreparedSearch& search, const TLiveOptions* live = nullptr);
    /// The same from another base folder (the second walk of a shared folder).
    void RunWalk(const TPreparedSearch& search, const std::string& baseFolder, const TLiveOptions* live = nullptr);

    /// Stop: the walk ends at its next check, and the search counts as stopped.
    void StopSearch();
    /// The user stopped the last walk.
    bool Stopped() const { return m_stopped; }

    /// Where the results go from the next walk on: `sink` (which must outlive the walks), or with null the
    /// searcher's own result list (the default).
    void SetResultSink(TResultSink* sink) { m_sink = sink; }

    /// Releases every result and starts the numbering again.
    void ClearResults();
    const TResultList& Results() const { return *m_results; }
    /// For reordering the results in place.
    TResultList& Results() { return *m_results; }
    /// The results of the walks since ClearResults: those in the list, or those handed to the sink.
    std::size_t ResultCount() const { return m_sink != nullptr ? m_kept : m_results->Count(); }

    /// Files since ClearResults that a regular expression gave up on (its match limit): none of them is a result.
    std::size_t CutShortCount() const { return m_cutShort; }

    /// A document or archive that the extraction helper could not read to its end, and why.
    struct TUnreadableFile {
        std::string Path;
        std::string Message;
    };
    /// Those files since ClearResults, in walk order; they count as not matching unless what was read held the text.
    const std::vector<TUnreadableFile>& UnreadableFiles() const { return m_unreadable; }

    /// Entries listed by the current (or last) walk.
    std::int64_t EntryCount() const { return m_entryCount; }

    /// The path of the last progress text: the base at the start of a walk, then every 500th listed entry.
    const std::string& StatusPath() const { return m_statusPath; }

    /// " (" + results so far + ") " + path: the progress text.
    std::string ProgressText(const std::string& path) const;

protected:
    void FolderEnter() override;
    void EntryVisited() override;
    void EntriesCounted(std::size_t count) override;
    void EntryMatched() override;
    void FolderNotListed(const std::string& folderPath, int error) override;
    void FolderBeingListed() override;

private:
    TextHit findTextInEntry();
    /// Keeps `m_current` (already judged) as the next result.
    void keepCurrent();
    /// The rows of a document's or archive's parts that hold the text: the file's own and each member's.
    void keepExtractedParts(TextHit found);
    /// A search by name: the members of the current entry when it is an archive, each a row.
    void keepMembersByName();
    /// A fixed point: the observer lets events run, and the time-based points count from now.
    void letEventsRun();
    /// A time-based point: lets events run when the observer's interval has passed since the last time.
    void eventPointIfDue();

    TSearchObserver* m_observer = nullptr;
    // The search of the running (or last) walk, and the options its candidates are judged by: `m_live` points to
    // the front end's, or to `m_startOptions`.
    TPreparedSearch m_search;
    TLiveOptions m_startOptions;
    const TLiveOptions* m_live = &m_startOptions;
    std::unique_ptr<TResultList> m_results;
    TResultSink* m_sink = nullptr;
    // The results handed to the sink since ClearResults.
    std::size_t m_kept = 0;
    std::size_t m_cutShort = 0;
    std::vector<TUnreadableFile> m_unreadable;
    // A member row's folder: the archive's path, "/" and the member's own folder.
    std::string m_memberFolder;
    // Documents with masks: the user's masks, which the names of archive members must match too (the walk also
    // takes the archives, whatever their names), and the scratch of their upper-casing.
    std::unique_ptr<TMaskList> m_userMasks;
    std::string m_upperName;
    // A search by name through archives: the walk thread's helper and the names of the archives it opens.
    std::unique_ptr<ExtractClient> m_memberNames;
    std::unique_ptr<TMaskList> m_archiveMasks;
    TCandidatePipeline m_pipeline;
    // The record being built for the current candidate.
    TKvFindElement m_current;
    std::unique_ptr<TTextInFileFinder> m_textFinder;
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
/// The names of the archives whose members a text search through documents reads whatever the masks say.
inline constexpr const char* kArchiveMasks = "*.zip;*.7z;*.tar;*.tgz;*.tbz2;*.txz;*.tzst;*.gz;*.bz2;*.xz;*.zst";

} // namespace kelvane
