#include "engine/kv_file_searcher.h"

#include "engine/file_attribute.h"

#include <sys/stat.h>

#include "base/processor_count.h"
#include "base/unique_fd.h"
#include "content/extract_client.h"
#include "content/file_text_memo.h"
#include "content/text_in_file.h"
#include "content/upper_case.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"
#include "engine/search_observer.h"
#include "engine/search_request.h"
#include "engine/result_sink.h"
#include "engine/folder_scout.h"

#include <algorithm>

namespace kelvane {

namespace {

// While the list holds fewer results than this, each new one is shown at once.
constexpr std::size_t kEarlyResults = 40;
// In 'View target' mode events run for each shell link while the result count is a multiple of this.
constexpr std::size_t kShortcutEventsEvery = 20;
// A names search reads ahead with as many threads as it may have workers, at most this many, from two on.
constexpr int kNamesReadAheadThreads = 4;
constexpr int kNamesReadAheadFrom = 2;
// Over a tree the index holds, the threads read only statuses, each thread's its own: they gain up to eight (15
// cores, "*" over /usr: 0.19 s with four threads, 0.14 s with eight, 0.17 s with twelve).
constexpr int kIndexedReadAheadThreads = 8;
// A text search reads ahead with as many threads as it may have workers (one per processor by default): they take
// and hand back their work in batches, and more of them keep helping (15 cores, "GLIBC" under /usr/lib: 0.32 s with
// eight threads, 0.28 s with twelve to fifteen). Past this many they would only hold handles and memory.
constexpr int kTextReadAheadThreads = 64;
// The progress text follows the walk every this many listed entries, and events run every that many.
constexpr std::int64_t kProgressTextEvery = 500;
constexpr std::int64_t kLetEventsRunEvery = 100;

} // namespace

TKvFileSearcher::TKvFileSearcher(TSearchObserver* observer)
    : ReadAheadWorkers(UsableProcessorCount())
    , m_observer(observer)
    , m_results(std::make_unique<TResultList>())
{
}

TKvFileSearcher::~TKvFileSearcher() = default;

std::string TKvFileSearcher::ProgressText(const std::string& path) const
{
    return " (" + std::to_string(ResultCount()) + ") " + path;
}

void TKvFileSearcher::StopSearch()
{
    StopWalk();
    m_stopped = true;
}

void TKvFileSearcher::ClearResults()
{
    m_results->Clear();
    m_kept = 0;
    m_cutShort = 0;
    m_unreadable.clear();
}

void TKvFileSearcher::RunWalk(const TPreparedSearch& search, const TLiveOptions* live)
{
    RunWalk(search, search.BaseFolder, live);
}

void TKvFileSearcher::RunWalk(const TPreparedSearch& search, const std::string& baseFolder, const TLiveOptions* live)
{
    if (Running())
        throw TKvError("EFileSearcherError", "The file searcher is already searching!");
    // The walk's own copy: whatever the front end does with its own while the walk runs, the workers and the walk
    // all search with this one.
    m_search = search;
    const TPreparedSearch& request = m_search;
    m_startOptions = TLiveOptions::Of(search);
    m_live = live != nullptr ? live : &m_startOptions;
    ReportFolders = request.Folders;
    ReportFiles = request.Files;
    m_stopped = false;
    m_statusPath = baseFolder;
    m_entryCount = 0;
    const int intervalMs = m_observer ? m_observer->EventIntervalMs() : -1;
    m_timedEvents = intervalMs >= 0;
    m_eventInterval = std::chrono::milliseconds(std::max(intervalMs, 0));
    if (m_timedEvents)
        m_lastEvents = std::chrono::steady_clock::now();
    // Waiting for the threads ahead is where a text search spends most of its time: an observer that wants to
    // hear from the walk every few milliseconds is asked that often meanwhile too.
    ScoutWaitMs = intervalMs > 0 ? std::min(intervalMs, kScoutWaitMs) : kScoutWaitMs;

    // In a folder of shortcuts the walk takes the shortcuts; the user's masks filter their names (the pipeline).
    std::string walkMasks = request.FilterNameMode ? std::string(kShortcutMasks) : request.MaskText;
    m_userMasks.reset();
    if (request.ArchiveNames && !request.FilterNameMode) {
        m_memberNames = std::make_unique<ExtractClient>(*request.ArchiveNames);
        std::string upperArchives;
        Utf8UpperCase(kArchiveMasks, upperArchives);
        m_archiveMasks = std::make_unique<TMaskList>(upperArchives, ';');
    }
    if (((request.TextSearch && request.Match.Documents) || m_memberNames) && !request.FilterNameMode) {
        // The names of archive members are matched by the masks like any name: the walk takes the archives
        // whatever their names, and their members are held to the user's masks (an empty list takes every name).
        std::string upperMasks;
        Utf8UpperCase(walkMasks, upperMasks);
        auto masks = std::make_unique<TMaskList>(upperMasks, ';');
        if (!masks->Empty()) {
            m_userMasks = std::move(masks);
            walkMasks += ';';
            walkMasks += kArchiveMasks;
        }
    }
    m_pipeline.Begin(request, *m_live, [this] {
        // Reading links can be slow (a network target); the window gets a turn now and then.
        if (ResultCount() % kShortcutEventsEvery == 0 && m_observer) {
            m_observer->ProgressText(ProgressText(m_statusPath));
            letEventsRun();
        }
    });

    // The text search is prepared once for the walk: its text and switches stay the same for every file.
    if (request.TextSearch) {
        // The finders of this walk share what they found in each larger file: a file met again through a link is
        // not read again.
        TTextMatchOptions match = request.Match;
        match.SameFiles = std::make_shared<FileTextMemo>();
        m_textFinder = std::make_unique<TTextInFileFinder>(
            request.TextToFind, request.TextEncoding, request.TryUtf8, request.CaseSensitive, match);
        // Only files are searched for text: without them there is nothing to read ahead. Threads of their own
        // list the folders and search their files ahead of the walk; the files of the folders they could not
        // prepare (changed lately, say) they search while the walk is in them.
        if (ReadAheadWorkers > 1 && request.Files) {
            // Each worker makes its finder from a copy of the walk's settings, which nothing changes meanwhile.
            const auto makeFinder
                = [text = request.TextToFind, encoding = request.TextEncoding, tryUtf8 = request.TryUtf8,
                      caseSensitive = request.CaseSensitive, match] {
                      return std::make_unique<TTextInFileFinder>(text, encoding, tryUtf8, caseSensitive, match);
                  };
            ListingThreads = std::min(ReadAheadWorkers, kTextReadAheadThreads);
            ReadAheadFinder = makeFinder;
        }
    } else if (ReadAheadWorkers >= kNamesReadAheadFrom) {
        // A names search spends its time on one listing per folder and one status per entry, which the threads do
        // ahead of the walk, handed over in batches. Past four the walk's own share of the work is what is left,
        // and more threads only wait on each other; on two processors two threads still save a quarter, one
        // alone costs more than it saves (the walk waits for it).
        ListingThreads = std::min(ReadAheadWorkers, kNamesReadAheadThreads);
    }
    // In a tree the index holds, the listings cost nothing: what is left of a names search is one status per
    // candidate. Where every entry is one, threads read them ahead of the walk; for a few candidates among
    // many names, handing each folder over to the walk would cost more than the statuses they read.
    if (!request.TextSearch && ReadAheadWorkers >= kNamesReadAheadFrom && (walkMasks.empty() || walkMasks == "*"))
        IndexedListingThreads = std::min(ReadAheadWorkers, kIndexedReadAheadThreads);

    struct ReleaseWalkState {
        TKvFileSearcher& searcher;
        ~ReleaseWalkState()
        {
            searcher.m_pipeline.End();
            searcher.ListingThreads = 0;
            searcher.IndexedListingThreads = 0;
            searcher.ReadAheadFinder = nullptr;
            searcher.m_textFinder.reset();
            searcher.m_userMasks.reset();
            searcher.m_memberNames.reset();
            searcher.m_archiveMasks.reset();
            searcher.m_live = &searcher.m_startOptions;
        }
    } release { *this };

    Walk(baseFolder, walkMasks, request.Subfolders, request.ExcludedFolders, ';');
}

void TKvFileSearcher::letEventsRun()
{
    if (!m_observer)
        return;
    m_observer->LetEventsRun();
    if (m_observer->EventsMayChangeFiles())
        EventsRan();
    if (m_timedEvents)
        m_lastEvents = std::chrono::steady_clock::now();
}

void TKvFileSearcher::eventPointIfDue()
{
    // After a stop the walk only unwinds: nothing is left for the window to wait for.
    if (!m_timedEvents || !Running())
        return;
    if (std::chrono::steady_clock::now() - m_lastEvents >= m_eventInterval)
        letEventsRun();
}

void TKvFileSearcher::FolderBeingListed()
{
    eventPointIfDue();
}

void TKvFileSearcher::FolderEnter()
{
    // Folders with few entries each give few fixed points: a deep tree of them still lets the window in.
    eventPointIfDue();
}

void TKvFileSearcher::FolderNotListed(const std::string& folderPath, int error)
{
    if (m_observer)
        m_observer->FolderNotListed(folderPath, error);
}

TextHit TKvFileSearcher::findTextInEntry()
{
    const TFindData& data = FindData();
    // Once per file that could be opened, before it is read: the path in the progress text, and the window's events.
    const auto fileOpened = [this] {
        if (m_observer) {
            m_observer->ProgressText(ProgressText(EntryPath()));
            letEventsRun();
        }
    };
    // Between the blocks of a large file and while waiting for a worker: a time-based point; a Stop given there
    // ends the file's reading, and the file is then no result, as it was not read to its end.
    const auto keepReading = [this] {
        eventPointIfDue();
        return Running();
    };
    // A file searched ahead of the walk, by the threads preparing folders or by a worker.
    const auto searchedAhead = [&](TPreparedText& prepared) -> TextHit {
        if (prepared.Opened) {
            // Reading the file may have set its access time before the walk read its status: the record shows the
            // time from before the reading, as when the walk reads the status first.
            const TFileTime accessed
                = UnixTimeToFileTime(prepared.AccessedBefore.tv_sec, prepared.AccessedBefore.tv_nsec);
            if (accessed < m_findData.LastAccessTime)
                m_findData.LastAccessTime = accessed;
            // The file was opened and read: the walk gives its per-file event point now.
            fileOpened();
        }
        // A Stop given there would have ended the reading of a file of several blocks before its second.
        if (prepared.PastFirstBlock && !Running())
            return {};
        return std::move(prepared.Hit);
    };
    if (TPreparedText* prepared = TextPreparedAhead())
        return searchedAhead(*prepared);
    if (!EntriesPreparedAhead()) {
        const int waitMs = m_timedEvents
            ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(m_eventInterval).count())
            : -1;
        std::optional<TPreparedText> prepared = TextSearchedAhead(data.IsSymLink, keepReading, waitMs);
        if (prepared)
            return searchedAhead(*prepared);
        // Stopped while a thread read it: the file is no result, as one whose reading a Stop ended.
        if (!Running())
            return {};
    }
    // The file is opened from its folder's handle: its path may be too long to open, or lead elsewhere by now.
    return m_textFinder->Find(EntryFolderHandle(), data.Name.c_str(), data.IsSymLink, fileOpened, keepReading);
}

void TKvFileSearcher::EntryVisited()
{
    ++m_entryCount;
    if (m_entryCount % kProgressTextEvery == 0) {
        m_statusPath = EntryPath();
        if (m_observer)
            m_observer->ProgressText(ProgressText(m_statusPath));
    }
    if (m_entryCount % kLetEventsRunEvery == 0)
        letEventsRun();
    else
        eventPointIfDue();
}

void TKvFileSearcher::EntriesCounted(std::size_t count)
{
    // Counting them takes no time: the fixed points are those of EntryVisited, the clock is never read between.
    static_assert(kProgressTextEvery % kLetEventsRunEvery == 0);
    auto left = static_cast<std::int64_t>(count);
    while (left > 0 && Running()) {
        const std::int64_t toNextPoint = kLetEventsRunEvery - m_entryCount % kLetEventsRunEvery;
        if (left < toNextPoint) {
            m_entryCount += left;
            return;
        }
        m_entryCount += toNextPoint;
        left -= toNextPoint;
        if (m_entryCount % kProgressTextEvery == 0) {
            m_statusPath = EntryPath();
            if (m_observer)
                m_observer->ProgressText(ProgressText(m_statusPath));
        }
        letEventsRun();
    }
}

void TKvFileSearcher::EntryMatched()
{
    // The text search reads every file before the filters can drop it; folders have no text.
    const bool isFolder = EntryIsFolder();
    TextHit found;
    if (m_textFinder) {
        if (isFolder)
            return;
        found = findTextInEntry();
        if (!found.Unreadable.empty())
            m_unreadable.push_back({ EntryPath(), found.Unreadable });
        if (!found.Found()) {
            if (found.CutShort)
                ++m_cutShort;
            return;
        }
        if (!found.Members.empty()) {
            keepExtractedParts(std::move(found));
            return;
        }
        // A file the walk took only as a possible archive: its own text makes no row.
        if (m_userMasks && !m_userMasks->MatchesAny(FindData().Name, m_upperName))
            return;
    }
    const TCandidate candidate { FolderPath(), EntryFolderHandle(), FindData(), isFolder };
    // A name taken only as a possible archive makes no row of its own.
    const bool ownRow = !m_memberNames || !m_userMasks || m_userMasks->MatchesAny(FindData().Name, m_upperName);
    if (ownRow && m_pipeline.Judge(candidate, static_cast<std::int32_t>(ResultCount() + 1), std::move(found), m_current))
        keepCurrent();
    // The members of an archive follow it, in the archive's order.
    if (m_memberNames && !isFolder)
        keepMembersByName();
}

void TKvFileSearcher::keepMembersByName()
{
    const TFindData& data = FindData();
    if (!m_archiveMasks->MatchesAny(data.Name, m_upperName))
        return;
    const UniqueFd file(TTextInFileFinder::OpenForReading(EntryFolderHandle(), data.Name.c_str(), data.IsSymLink));
    struct stat st { };
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    char head[kExtractableHeadBytes];
    const std::size_t got = ReadFileBlock(file.get(), head, sizeof head, 0, st.st_size);
    if (!IsExtractableFile(std::string_view(head, got)))
        return;
    if (m_observer) {
        m_observer->ProgressText(ProgressText(EntryPath()));
        letEventsRun();
    }
    const ExtractResult result = m_memberNames->extract(file.get());
    if (!result.readable())
        m_unreadable.push_back({ EntryPath(), result.message() });
    TextHit members;
    for (const ExtractedPart& part : result.parts) {
        if (!part.member.empty())
            members.Members.push_back({ part.member, {}, 0, 0 });
    }
    if (!members.Members.empty())
        keepExtractedParts(std::move(members));
}

void TKvFileSearcher::keepExtractedParts(TextHit found)
{
    const TCandidate candidate { FolderPath(), EntryFolderHandle(), FindData(), false };
    // An archive the walk took only for its members has no row of its own.
    const bool ownRow = !m_userMasks || m_userMasks->MatchesAny(FindData().Name, m_upperName);
    for (TextHit::Member& member : found.Members) {
        TextHit part;
        part.Preview = std::move(member.Preview);
        part.HitStart = member.HitStart;
        part.HitLength = member.HitLength;
        if (member.Name.empty()) {
            if (!ownRow)
                continue;
            // The file's own text: the row is the file's.
            if (&member == &found.Members.front())
                part.Hits = found.Hits;
            if (m_pipeline.Judge(candidate, static_cast<std::int32_t>(ResultCount() + 1), std::move(part), m_current))
                keepCurrent();
            continue;
        }
        // A member is described as a file in a folder named after the archive: the archive's status (size and
        // times are the archive's), marked as inside it.
        const std::string_view name = member.Name;
        const std::size_t slash = name.rfind('/');
        m_memberFolder = EntryPath();
        const std::size_t archiveLength = m_memberFolder.size();
        m_memberFolder += '/';
        if (slash != std::string_view::npos)
            m_memberFolder.append(name.substr(0, slash + 1));
        const std::string_view memberName = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (memberName.empty() || (m_userMasks && !m_userMasks->MatchesAny(memberName, m_upperName)))
            continue;
        TFindData data = FindData();
        data.Name.assign(memberName);
        const TCandidate inArchive { m_memberFolder, EntryFolderHandle(), data, false };
        if (!m_pipeline.Judge(inArchive, static_cast<std::int32_t>(ResultCount() + 1), std::move(part), m_current))
            continue;
        m_current.SetAttr(m_current.Attr() | faInArchive);
        m_current.SetArchiveLength(static_cast<std::uint32_t>(archiveLength));
        keepCurrent();
    }
}

void TKvFileSearcher::keepCurrent()
{
    ++m_kept;
    if (m_sink != nullptr)
        m_sink->Keep(std::move(m_current));
    else
        m_results->Append(std::move(m_current));
    const std::size_t count = ResultCount();
    if (count < kEarlyResults && m_observer)
        m_observer->EarlyResult(count);
}

} // namespace kelvane
