#include "app/cli.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "app/cli_background_output.h"
#include "app/cli_escape.h"
#include "app/cli_help.h"
#include "app/cli_options.h"
#include "app/cli_output.h"
#include "app/export_file.h"
#include "base/cache_folder.h"
#include "base/unique_fd.h"
#include "content/extract_cache.h"
#include "engine/folder_access.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/result_sink.h"
#include "engine/result_sort.h"
#include "engine/search_locations.h"
#include "engine/search_observer.h"
#include "engine/search_request.h"
#include "engine/search_session.h"
#include "engine/untrusted_mounts.h"
#include "index/index_store.h"
#include "places/office_recent.h"
#include "places/special_folders.h"

namespace kelvane {

namespace {

using cli::OutputSink;

constexpr int kExitRan = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitStopped = 130;
constexpr int kExitPipeClosed = 141;
// How often the walk looks for a stop signal, at most, between its fixed points.
constexpr int kSignalCheckMs = 10;

// A name or an argument quoted in a message is escaped as the rows escape it: one holding a line break cannot
// forge a message of its own, nor one holding an escape sequence drive the terminal.
std::string shown(std::string_view text)
{
    std::string escaped;
    cli::AppendEscapedField(escaped, text);
    return escaped;
}

// Set by the SIGINT and SIGTERM handler; the walk reads it at its event points.
std::atomic<int> g_stopSignal { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int signal)
{
    g_stopSignal.store(signal);
}

// For the run of one search: SIGINT and SIGTERM ask the walk to stop (a second one ends the program at once,
// the handler being reset by the first), and a closed pipe shows up as EPIPE from write instead of killing the
// program before it could say so in its exit status. The previous handlers come back afterwards.
class SignalHandling {
public:
    SignalHandling()
    {
        g_stopSignal.store(0);
        struct sigaction stop {};
        stop.sa_handler = onStopSignal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(SIGINT, &stop, &m_previousInt);
        ::sigaction(SIGTERM, &stop, &m_previousTerm);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &m_previousPipe);
    }
    ~SignalHandling()
    {
        ::sigaction(SIGINT, &m_previousInt, nullptr);
        ::sigaction(SIGTERM, &m_previousTerm, nullptr);
        ::sigaction(SIGPIPE, &m_previousPipe, nullptr);
    }
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
    struct sigaction m_previousPipe {};
};

// Keeps the records of a search whose rows are written as they come only until they are written: at each of the
// walk's event points what was kept since the last one goes to the writing thread, which lets it go once written.
// Records beyond the limit (found after it was reached, before the walk heard of it) are not kept.
class StreamingSink final : public TResultSink {
public:
    StreamingSink(cli::BackgroundOutput& output, std::size_t limit)
        : m_output(output)
        , m_limit(limit)
        , m_batch(std::make_unique<TResultList>())
    {
    }

    void Keep(TKvFindElement&& record) override
    {
        if (m_limit != 0 && m_kept >= m_limit)
            return;
        ++m_kept;
        m_batch->Append(std::move(record));
    }

    /// Hands what was kept since the last time to the writing thread (with `now` false, once enough was kept or
    /// enough time went by: the first results go at once); false once a write has failed.
    bool handOver(bool now = false)
    {
        if (!now && m_batch->Empty())
            return !m_failed;
        const auto clock = std::chrono::steady_clock::now();
        if (!now && m_handedOver && m_batch->Count() < kHandOverRecords && clock - m_last < kHandOverAfter)
            return !m_failed;
        m_handedOver = true;
        m_last = clock;
        m_batch = m_output.Write(std::move(m_batch));
        m_failed = m_output.Failed();
        return !m_failed;
    }

    /// The results kept, and so written unless a write failed.
    std::size_t kept() const { return m_kept; }

private:
    // A text search finds its results one file at a time, each at an event point of its own: handed over one by one,
    // each would wake the writing thread for a row and a write of its own.
    static constexpr std::size_t kHandOverRecords = 256;
    static constexpr std::chrono::milliseconds kHandOverAfter { 5 };

    cli::BackgroundOutput& m_output;
    std::size_t m_limit;
    std::size_t m_kept = 0;
    std::unique_ptr<TResultList> m_batch;
    bool m_handedOver = false;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_last;
};

// Hears the walk's event points: stops the walk for a signal, a reached --max-results or a failed write, and,
// when the rows are written as they come, hands over the results found since the last point.
class StreamingObserver final : public TSearchObserver {
public:
    StreamingObserver(TKvFileSearcher& searcher, std::size_t limit)
        : m_searcher(searcher)
        , m_limit(limit)
    {
    }

    /// With --show-errors, each folder the walk could not list is reported as find reports it.
    void reportFolderErrors(std::string program) { m_program = std::move(program); }
    bool folderErrorsSeen() const { return m_folderErrors; }

    void FolderNotListed(const std::string& folderPath, int error) override
    {
        if (m_program.empty())
            return;
        m_folderErrors = true;
        std::fprintf(stderr, "%s: %s: %s\n", m_program.c_str(), shown(folderPath).c_str(), std::strerror(error));
    }

    void LetEventsRun() override { checkpoint(); }
    // Time-based points as well: a signal is heard within that long also in the middle of a large file, or while the
    // walk waits for a thread reading one ahead of it.
    int EventIntervalMs() const override { return kSignalCheckMs; }
    // Writing results to the output, open before the walk began, adds or removes no entry of any folder.
    bool EventsMayChangeFiles() const override { return false; }
    // The first results come out at once, as the window shows them.
    void EarlyResult(std::size_t /*resultCount*/) override { checkpoint(); }

    /// From now on the results kept by `sink` are handed over at each event point (null: none are).
    void streamThrough(StreamingSink* sink) { m_stream = sink; }

private:
    void checkpoint()
    {
        if (m_stopping)
            return;
        const bool limitReached = m_limit != 0 && m_searcher.ResultCount() >= m_limit;
        const bool failed = m_stream != nullptr && !m_stream->handOver();
        if (g_stopSignal.load() != 0 || limitReached || failed) {
            m_searcher.StopSearch();
            m_stopping = true;
        }
    }

    TKvFileSearcher& m_searcher;
    std::size_t m_limit;
    StreamingSink* m_stream = nullptr;
    bool m_stopping = false;
    std::string m_program;
    bool m_folderErrors = false;
};

std::string programName(const char* argv0)
{
    const std::string_view path = argv0 != nullptr ? argv0 : "";
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return name.empty() ? "kelvane-cli" : std::string(name);
}

// The walk skips a folder it cannot open without a word, which for the base would look like a search that found
// nothing: the base is opened here first, as the walk opens it. Returns the reason it cannot be, or empty.
std::string baseFolderProblem(const std::string& base)
{
    // Opened as the walk opens it: a path longer than the system takes in one call, one name after the other.
    const TOpenedFolder folder = OpenBaseFolder(base);
    return folder.Fd.valid() ? std::string() : std::string(std::strerror(folder.Error));
}

// Writes a text that is the whole output (help, version); the exit status.
int writeWhole(std::string_view text, const std::string& program)
{
    const SignalHandling signals;
    OutputSink sink(STDOUT_FILENO);
    sink.buffer().append(text);
    if (sink.flush())
        return kExitRan;
    if (sink.error() == EPIPE)
        return kExitPipeClosed;
    std::fprintf(stderr, "%s: write error: %s\n", program.c_str(), std::strerror(sink.error()));
    return kExitFailed;
}

// One line per tree the index holds: its folders, entries and bytes, then the root.
std::string indexStatusText(const TIndexStore& store)
{
    std::string text = "Index: " + store.Folder() + "\n";
    std::uint64_t bytes = 0;
    for (const TIndexedTree& tree : store.Trees()) {
        text += std::to_string(tree.Folders) + " folders\t" + std::to_string(tree.Entries) + " entries\t"
            + std::to_string(tree.Bytes) + " bytes\t" + shown(tree.Root) + "\n";
        bytes += tree.Bytes;
    }
    text += "Total: " + std::to_string(bytes) + " bytes\n";
    return text;
}

// One line per folder named untrusted: its mount, or why it names none.
std::string untrustedMountsText(const std::vector<std::string>& names)
{
    std::string text;
    for (const TUntrustedMount& mount : ResolveUntrustedMounts(ReadMountTable(), names)) {
        text += "Untrusted mount: " + shown(mount.Name) + "\t";
        switch (mount.Result) {
        case TUntrustedMount::Outcome::Found:
            text
                += mount.Mount.MountPoint.empty() ? "not in the mount table" : "mount " + shown(mount.Mount.MountPoint);
            break;
        case TUntrustedMount::Outcome::NotFound:
            text += "not found";
            break;
        case TUntrustedMount::Outcome::NotAFolder:
            text += "not a folder";
            break;
        }
        text += "\n";
    }
    return text;
}

// The cache of extracted text: its file, then its entries and the bytes of their values.
std::string textCacheStatusText(ExtractCache& cache)
{
    const ExtractCacheStatus status = cache.Status();
    return "Text cache: " + shown(cache.Path()) + "\n" + std::to_string(status.entries) + " entries\t"
        + std::to_string(status.bytes) + " bytes\n";
}

void printCount(std::size_t count, bool stopped, std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const long long ms = elapsed.count();
    std::fprintf(stderr, "   %zu - found%s\nTime: %lld:%lld:%lld (m.s.ms)\n", count, stopped ? " - STOPED" : "",
        ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

} // namespace

int RunCommandLine(int argc, char* argv[])
{
    return RunCommandLine(argc, argv, GetSpecialFolderPath);
}

int RunCommandLine(int argc, char* argv[], const std::function<std::string(int csidl)>& specialFolder)
{
    const std::string program = programName(argc > 0 ? argv[0] : nullptr);
    cli::ParsedArguments parsed = cli::ParseArguments(argc, argv);
    switch (parsed.action) {
    case cli::Action::Help:
        return writeWhole(cli::HelpText(), program);
    case cli::Action::Version:
        return writeWhole(cli::VersionText(), program);
    case cli::Action::IndexStatus: {
        ExtractCache cache(DefaultCacheFolder());
        return writeWhole(indexStatusText(TIndexStore(DefaultIndexFolder()))
                + untrustedMountsText(parsed.options.untrustedMounts) + textCacheStatusText(cache),
            program);
    }
    case cli::Action::ForgetIndex: {
        const TIndexStore store(DefaultIndexFolder());
        ExtractCache cache(DefaultCacheFolder());
        const bool indexGone = store.Forget();
        const bool cacheGone = cache.Forget();
        if (!indexGone)
            std::fprintf(
                stderr, "%s: %s: the index could not be deleted\n", program.c_str(), shown(store.Folder()).c_str());
        if (!cacheGone)
            std::fprintf(stderr, "%s: %s: the text cache could not be deleted\n", program.c_str(),
                shown(cache.Path()).c_str());
        return indexGone && cacheGone ? kExitRan : kExitFailed;
    }
    case cli::Action::Refuse:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program.c_str(), shown(parsed.error).c_str(),
            program.c_str());
        return kExitRefused;
    case cli::Action::Search:
        break;
    }
    for (const std::string& warning : parsed.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), warning.c_str());

    // The system code page follows the locale's codeset, as in the window.
    std::setlocale(LC_CTYPE, "");

    const auto start = std::chrono::steady_clock::now();
    cli::Options& options = parsed.options;
    // The folders searched in their own way, as in the window: Recent and Office recent ('Filter name' mode, newest
    // first), the Internet cache (newest first), the Start menu (the shared one walked after it).
    options.request.Locations = SystemSearchLocations(FindOfficeRecentFolder(), specialFolder);
    TSearchAdjustments adjustments;
    TPreparedSearch request = PrepareSearch(options.request, &adjustments);
    if (!adjustments.TextError.empty()) {
        // A malformed query or pattern: nothing is searched.
        const std::string given = options.textOption == "--text-file"
            ? options.textOption
            : options.textOption + " '" + options.request.TextToFind + "'";
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown(given).c_str(), adjustments.TextError.c_str());
        return kExitRefused;
    }
    if (adjustments.TextTooLong)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(kTextTooLongMessage.size()), kTextTooLongMessage.data());
    else if (options.textGiven && adjustments.TextSearchSwitchedOff)
        std::fprintf(stderr, "%s: warning: the text to find is blank: the search runs without it\n", program.c_str());

    // Checked once prepared: a file named as the base with no masks has become its folder by now.
    const std::string problem = baseFolderProblem(request.BaseFolder);
    if (!problem.empty()) {
        const std::string base = shown(request.BaseFolder.empty() ? std::string(".") : request.BaseFolder);
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), base.c_str(), problem.c_str());
        return kExitFailed;
    }

    // Relative paths are taken from the working folder as the shell names it; a path that reaches the folders
    // by their real names, as getcwd gives them, is below the base as well.
    const std::string workingFolder = cli::WorkingFolder();
    std::error_code noFolder;
    const std::string realWorkingFolder = std::filesystem::current_path(noFolder).string();
    for (const std::string& folder : options.excluded) {
        std::string walked = cli::WalkedExclusion(folder, request.BaseFolder, workingFolder);
        if (walked.empty() && realWorkingFolder != workingFolder)
            walked = cli::WalkedExclusion(folder, request.BaseFolder, realWorkingFolder);
        if (walked.empty())
            std::fprintf(stderr, "%s: warning: --exclude %s: not a folder below the base folder\n", program.c_str(),
                shown(folder).c_str());
        else
            request.ExcludedFolders.push_back(std::move(walked));
    }

    // --output: the results go to a file next to the one named, which takes its place once they are all written;
    // a search that fails or a write that fails leaves the file named as it was. Opened before the walk, so that a
    // folder that takes no file is said before the search, not after it.
    std::optional<ExportFile> outputFile;
    if (!options.outputFile.empty()) {
        outputFile.emplace();
        if (!outputFile->open(options.outputFile)) {
            std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown(options.outputFile).c_str(),
                std::strerror(outputFile->error()));
            return kExitFailed;
        }
    }

    const SignalHandling signals;
    OutputSink sink(outputFile ? outputFile->fd() : STDOUT_FILENO);
    TKvFileSearcher searcher;
    TSearchSession session(searcher, request);
    // The search's own order (newest first, say) is a click on a title before any the user asked for.
    const std::vector<int> orderClicks = session.OrderClicks();
    options.sortClicks.insert(options.sortClicks.begin(), orderClicks.begin(), orderClicks.end());
    if (options.workers >= 0)
        searcher.ReadAheadWorkers = options.workers;
    const TIndexStore indexStore(DefaultIndexFolder());
    if (options.useIndex && !indexStore.Folder().empty())
        searcher.Index = &indexStore;
    searcher.UntrustedMounts = options.untrustedMounts;
    const std::unique_ptr<cli::ResultWriter> writer = cli::MakeResultWriter(options, request);
    // Sorted rows need every record at the end; otherwise each is written as it comes and let go.
    const bool streaming = options.sortClicks.empty();
    StreamingObserver observer(searcher, options.maxResults);
    if (options.showErrors)
        observer.reportFolderErrors(program);
    searcher.SetObserver(&observer);
    // The table of open files is grown while this is the process's only thread: grown later, with the output's
    // thread running, the growth waits for every thread to pass a quiet point (about 20 ms here).
    TFileSearcher::ReserveHandleTable();
    // While the walk runs, the rows it finds are formatted and written on a thread of their own.
    std::optional<cli::BackgroundOutput> output;
    std::optional<StreamingSink> stream;
    if (streaming) {
        writer->appendStart(sink.buffer());
        output.emplace(sink, *writer);
        stream.emplace(*output, options.maxResults);
        searcher.SetResultSink(&*stream);
        observer.streamThrough(&*stream);
    }
    const bool ran = session.Run();
    if (output) {
        // The rest written (after an error, left unwritten), the thread ended.
        if (ran)
            stream->handOver(true);
        output->Finish();
        observer.streamThrough(nullptr);
    }
    if (!ran) {
        sink.discard();
        std::fprintf(stderr, "%s\n", shown(session.Error().Message()).c_str());
        return kExitRefused;
    }

    std::size_t found = stream ? stream->kept() : 0;
    if (!streaming) {
        // The results found after the limit was reached, before the walk heard of it, are not listed.
        TResultList& results = searcher.Results();
        while (options.maxResults != 0 && results.Count() > options.maxResults)
            results.RemoveAt(results.Count() - 1);
        // Each --sort column is a click on its title, as in the window; the search leaves the list in ascending
        // order of number, and a list of fewer than two results is not sorted.
        TSortState sortState { .FLastSortCol = colNr, .FLastSortDir = kSortAscending };
        for (const int column : options.sortClicks) {
            if (results.Count() < 2)
                break;
            const int direction = sortState.NextSortDirection(column);
            SortResults(results, column, direction);
            writer->sortedBy(column, direction);
        }
        writer->appendStart(sink.buffer());
        // A failed write shows in the sink's error below.
        AppendResults(sink, *writer, results);
        found = results.Count();
    }
    writer->appendEnd(sink.buffer());
    sink.flush();
    if (sink.error() == EPIPE && !outputFile)
        return kExitPipeClosed;
    if (sink.error() != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", program.c_str(), std::strerror(sink.error()));
        return kExitFailed;
    }
    if (outputFile && !outputFile->commit()) {
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown(options.outputFile).c_str(),
            std::strerror(outputFile->error()));
        return kExitFailed;
    }

    const bool stopped = g_stopSignal.load() != 0;
    if (searcher.CutShortCount() > 0)
        std::fprintf(stderr,
            "%s: %zu files cut short by the regular expression's match limit, counted as not matching\n",
            program.c_str(), searcher.CutShortCount());
    if (!searcher.UnreadableFiles().empty()) {
        if (options.showErrors)
            for (const auto& file : searcher.UnreadableFiles())
                std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown(file.Path).c_str(), file.Message.c_str());
        std::fprintf(stderr, "%s: %zu files could not be read\n", program.c_str(), searcher.UnreadableFiles().size());
    }
    if (!options.quiet)
        printCount(found, stopped, start);
    if (stopped)
        return kExitStopped;
    return observer.folderErrorsSeen() ? kExitFailed : kExitRan;
}

int CloseStandardOutput(int status, const char* argv0)
{
    if (std::fclose(stdout) == 0 || status != kExitRan)
        return status;
    if (errno == EPIPE)
        return kExitPipeClosed;
    std::fprintf(stderr, "%s: write error: %s\n", programName(argv0).c_str(), std::strerror(errno));
    return kExitFailed;
}

} // namespace kelvane
