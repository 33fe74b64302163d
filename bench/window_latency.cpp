// How the window keeps up while a search runs: the time of a whole search next to kelvane-cli's on the same search,
// the longest pause between two turns of the event loop, and how long Stop takes to end a search. Runs the
// application's own windows in this process (under Xvfb or the offscreen platform), as a user would have them.
//
//   window_latency [--text TEXT] [--documents [--cold]] [--stop-after MS] [--runs N] [--cli PATH]
//                  [--cli-own-workers] FOLDER [MASKS]
//
// Each run searches once with kelvane-cli (a child process, its paths written to a file) and once in the window,
// in turn, so that both meet the same state of the caches; the best time of each is compared. kelvane-cli is given
// the window's number of read-ahead workers unless --cli-own-workers lets it choose. A timer asks for a
// turn every millisecond; the gaps between its turns are the pauses a user would feel (typing, scrolling, the Stop
// button). Then the time from a Stop click (made --stop-after milliseconds into another search, by default half
// the window's best search) until the search has ended.
//
// With --documents the text is looked for in documents and archive members too, in both front ends; their cache of
// extracted text is then a temporary one of this run, never the user's, and with --cold it is emptied before each
// search, so that every search runs the extraction helpers.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include "engine/kv_file_searcher.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace {

struct Options {
    std::string folder;
    std::string masks = "*";
    std::string text;
    // Negative: half the window's best search.
    int stopAfterMs = -1;
    int runs = 3;
    QString cli;
    // The read-ahead workers kelvane-cli is given (the window's); negative: its own default.
    int cliWorkers = -1;
    bool cliOwnWorkers = false;
    bool documents = false;
    bool cold = false;
    // The cache of extracted text of this run (documents only).
    QString cacheFolder;
};

struct CliRun {
    double searchMs = 0;
    std::size_t results = 0;
    bool ok = false;
};

struct Pauses {
    double longestMs = 0;
    // When the longest pause began, in milliseconds from the click.
    double longestAtMs = 0;
    double p99Ms = 0;
    double searchMs = 0;
    std::size_t results = 0;
    std::size_t unreadable = 0;
};

void prepare(kelvane::TForm1& window, const Options& options)
{
    window.ComboBox1->setEditText(QString::fromStdString(options.folder));
    window.ComboBox2->setEditText(QString::fromStdString(options.masks));
    window.CB_FileCont_Search->setChecked(!options.text.empty());
    window.ComboBox3->setEditText(QString::fromStdString(options.text));
    window.CB_FileCont_CaseSens->setChecked(true);
    window.CB_Documents->setChecked(options.documents);
}

// Before a cold search: the cache of extracted text goes, with its log.
void emptyTextCache(const Options& options)
{
    if (!options.documents || !options.cold)
        return;
    QDir folder(options.cacheFolder + QStringLiteral("/kelvane"));
    for (const QString& name : folder.entryList({ QStringLiteral("extracted-text.sqlite*") }, QDir::Files))
        folder.remove(name);
}

Pauses measurePauses(kelvane::TForm1& window, const Options& options)
{
    prepare(window, options);
    emptyTextCache(options);
    // Each gap with the time it began, from the click on.
    std::vector<std::pair<double, double>> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 clickedAt = last;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.emplace_back(static_cast<double>(now - last) / 1e6, static_cast<double>(last - clickedAt) / 1e6);
        last = now;
    });
    tick.start();
    QElapsedTimer search;
    search.start();
    clickedAt = clock.nsecsElapsed();
    last = clickedAt;
    // The search runs inside the click, letting events through at its event points.
    window.BitBtn1->click();
    Pauses pauses;
    pauses.searchMs = static_cast<double>(search.nsecsElapsed()) / 1e6;
    tick.stop();
    // The pause from the last turn to the end of the search counts too.
    gaps.emplace_back(
        static_cast<double>(clock.nsecsElapsed() - last) / 1e6, static_cast<double>(last - clickedAt) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    pauses.longestMs = gaps.back().first;
    pauses.longestAtMs = gaps.back().second;
    pauses.p99Ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)].first;
    pauses.results = window.Searcher() ? window.Searcher()->Results().Count() : 0;
    pauses.unreadable = window.Searcher() ? window.Searcher()->UnreadableFiles().size() : 0;
    return pauses;
}

// Milliseconds from the Stop click until the search has ended; negative when the search ended before the click.
double measureStop(kelvane::TForm1& window, const Options& options)
{
    prepare(window, options);
    emptyTextCache(options);
    QElapsedTimer clock;
    qint64 clickedAt = -1;
    QTimer::singleShot(options.stopAfterMs, Qt::PreciseTimer, &window, [&] {
        if (!window.SearchRunning())
            return;
        clock.start();
        clickedAt = 0;
        window.BitBtn2->click();
    });
    window.BitBtn1->click();
    if (clickedAt < 0)
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// One search of kelvane-cli as a child process, with the window's request: the folder, the masks, the text with
// case counting. Its paths go to a file (one a line) to be counted.
CliRun runCli(const Options& options)
{
    CliRun run;
    QTemporaryFile paths;
    if (!paths.open())
        return run;
    QStringList arguments { QStringLiteral("--quiet"), QStringLiteral("--paths"),
        QStringLiteral("--base=") + QString::fromStdString(options.folder),
        QStringLiteral("--masks=") + QString::fromStdString(options.masks) };
    if (!options.text.empty())
        arguments << QStringLiteral("--case-sensitive")
                  << QStringLiteral("--text=") + QString::fromStdString(options.text);
    if (options.documents)
        arguments << QStringLiteral("--documents");
    if (options.cliWorkers >= 0)
        arguments << QStringLiteral("--workers=") + QString::number(options.cliWorkers);
    emptyTextCache(options);
    QProcess child;
    child.setStandardOutputFile(paths.fileName());
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(options.cli, arguments);
    if (!child.waitForStarted(10000) || !child.waitForFinished(-1))
        return run;
    run.searchMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    QFile written(paths.fileName());
    if (written.open(QIODevice::ReadOnly)) {
        while (!written.atEnd()) {
            written.readLine();
            ++run.results;
        }
    }
    return run;
}

int usage()
{
    std::fputs("usage: window_latency [--text TEXT] [--documents [--cold]] [--stop-after MS] [--runs N] [--cli PATH] "
               "[--cli-own-workers] FOLDER [MASKS]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--text" && i + 1 < argc)
            options.text = argv[++i];
        else if (arg == "--stop-after" && i + 1 < argc)
            options.stopAfterMs = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--documents")
            options.documents = true;
        else if (arg == "--cold")
            options.cold = true;
        else if (arg == "--cli-own-workers")
            options.cliOwnWorkers = true;
        else if (arg == "--cli" && i + 1 < argc)
            options.cli = QString::fromLocal8Bit(argv[++i]);
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            positional.push_back(arg);
    }
    if (positional.empty() || positional.size() > 2)
        return usage();
    options.folder = positional[0];
    if (positional.size() == 2)
        options.masks = positional[1];

    if (options.cold && !options.documents)
        return usage();
    QTemporaryDir cache;
    if (options.documents) {
        if (!cache.isValid()) {
            std::fputs("window_latency: no temporary folder for the cache of extracted text\n", stderr);
            return 1;
        }
        options.cacheFolder = cache.path();
        ::setenv("XDG_CACHE_HOME", qPrintable(options.cacheFolder), 1);
    }
    // As the application does: before Qt's threads share the table of open files.
    kelvane::TFileSearcher::ReserveHandleTable();
    QApplication application(argc, argv);
    // The bench is built in bench/ of the build folder, the command line beside it.
    if (options.cli.isEmpty())
        options.cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../kelvane-cli"));
    if (options.documents) {
        // The extraction helper is looked for beside the running program, then on PATH: it is built beside
        // kelvane-cli, not beside this bench.
        const QByteArray path = qgetenv("PATH");
        const QString helpers = QFileInfo(options.cli).absolutePath();
        ::setenv("PATH",
            qPrintable(helpers + (path.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLocal8Bit(path))), 1);
    }
    kelvane::TApplicationWindows windows = kelvane::CreateApplicationWindows();
    kelvane::TForm1& window = *windows.Main;
    window.show();
    QApplication::processEvents();
    if (!options.cliOwnWorkers && window.Searcher())
        options.cliWorkers = window.Searcher()->ReadAheadWorkers;
    std::printf("read-ahead workers: window %d, kelvane-cli %s\n",
        window.Searcher() ? window.Searcher()->ReadAheadWorkers : -1,
        options.cliWorkers < 0 ? "its default" : std::to_string(options.cliWorkers).c_str());

    double bestWindow = -1;
    double bestCli = -1;
    double longest = 0;
    for (int run = 0; run < options.runs; ++run) {
        const CliRun cli = runCli(options);
        if (!cli.ok) {
            std::fprintf(stderr, "window_latency: %s failed\n", qPrintable(options.cli));
            return 1;
        }
        const Pauses pauses = measurePauses(window, options);
        bestCli = bestCli < 0 ? cli.searchMs : std::min(bestCli, cli.searchMs);
        bestWindow = bestWindow < 0 ? pauses.searchMs : std::min(bestWindow, pauses.searchMs);
        longest = std::max(longest, pauses.longestMs);
        std::printf("run %d: kelvane-cli %zu results in %.0f ms; window %zu results in %.0f ms, longest pause %.1f ms "
                    "(at %.0f ms), 99th percentile %.1f ms",
            run + 1, cli.results, cli.searchMs, pauses.results, pauses.searchMs, pauses.longestMs, pauses.longestAtMs,
            pauses.p99Ms);
        if (options.documents)
            std::printf(", %zu files could not be read", pauses.unreadable);
        std::printf("\n");
        if (cli.results != pauses.results)
            std::printf("run %d: the results differ\n", run + 1);
    }

    Options stopping = options;
    if (stopping.stopAfterMs < 0)
        stopping.stopAfterMs = std::max(1, static_cast<int>(bestWindow / 2));
    double slowestStop = -1;
    for (int run = 0; run < options.runs; ++run) {
        const double stop = measureStop(window, stopping);
        if (stop < 0) {
            std::printf("stop %d: the search ended before the click at %d ms\n", run + 1, stopping.stopAfterMs);
        } else {
            std::printf(
                "stop %d: clicked at %d ms, the search ended %.1f ms later\n", run + 1, stopping.stopAfterMs, stop);
        }
        slowestStop = std::max(slowestStop, stop);
    }

    std::printf("best of %d: window %.0f ms, kelvane-cli %.0f ms, window / kelvane-cli %.2f\n", options.runs,
        bestWindow, bestCli, bestWindow / bestCli);
    if (slowestStop < 0)
        std::printf("longest pause %.1f ms; stop not measured (every search ended before its click)\n", longest);
    else
        std::printf("longest pause %.1f ms; slowest stop %.1f ms\n", longest, slowestStop);
    return 0;
}
