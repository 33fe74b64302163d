// How soon the window answers while a search runs: the longest pause between two turns of the event loop during a
// whole search, and how long Stop takes to end a search. Runs the application's own windows in this process (under
// Xvfb or the offscreen platform), as a user would have them.
//
//   window_latency [--text TEXT] [--stop-after MS] [--runs N] FOLDER [MASKS]
//
// A timer asks for a turn every millisecond; the gaps between its turns are the pauses a user would feel (typing,
// scrolling, the Stop button). Prints the longest pause and the 99th percentile of one whole search, then the time
// from a Stop click (made --stop-after milliseconds into another search) until the search has ended.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "engine/kv_file_searcher.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace {

struct Options {
    std::string folder;
    std::string masks = "*";
    std::string text;
    int stopAfterMs = 500;
    int runs = 1;
};

struct Pauses {
    double longestMs = 0;
    double p99Ms = 0;
    double searchMs = 0;
    std::size_t results = 0;
};

void prepare(kelvane::TForm1& window, const Options& options)
{
    window.ComboBox1->setEditText(QString::fromStdString(options.folder));
    window.ComboBox2->setEditText(QString::fromStdString(options.masks));
    window.CB_FileCont_Search->setChecked(!options.text.empty());
    window.ComboBox3->setEditText(QString::fromStdString(options.text));
    window.CB_FileCont_CaseSens->setChecked(true);
}

Pauses measurePauses(kelvane::TForm1& window, const Options& options)
{
    prepare(window, options);
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(static_cast<double>(now - last) / 1e6);
        last = now;
    });
    tick.start();
    QElapsedTimer search;
    search.start();
    // The search runs inside the click, letting events through at its event points.
    window.BitBtn1->click();
    Pauses pauses;
    pauses.searchMs = static_cast<double>(search.nsecsElapsed()) / 1e6;
    tick.stop();
    // The pause from the last turn to the end of the search counts too.
    gaps.push_back(static_cast<double>(clock.nsecsElapsed() - last) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    pauses.longestMs = gaps.back();
    pauses.p99Ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    pauses.results = window.Searcher() ? window.Searcher()->Results().Count() : 0;
    return pauses;
}

// Milliseconds from the Stop click until the search has ended; negative when the search ended before the click.
double measureStop(kelvane::TForm1& window, const Options& options)
{
    prepare(window, options);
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

int usage()
{
    std::fputs("usage: window_latency [--text TEXT] [--stop-after MS] [--runs N] FOLDER [MASKS]\n", stderr);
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

    QApplication application(argc, argv);
    kelvane::TApplicationWindows windows = kelvane::CreateApplicationWindows();
    kelvane::TForm1& window = *windows.Main;
    window.show();
    QApplication::processEvents();

    double longest = 0;
    double worstP99 = 0;
    double worstStop = 0;
    for (int run = 0; run < options.runs; ++run) {
        const Pauses pauses = measurePauses(window, options);
        longest = std::max(longest, pauses.longestMs);
        worstP99 = std::max(worstP99, pauses.p99Ms);
        std::printf("search %d: %zu results in %.0f ms; longest pause %.1f ms, 99th percentile %.1f ms\n", run + 1,
            pauses.results, pauses.searchMs, pauses.longestMs, pauses.p99Ms);
        const double stop = measureStop(window, options);
        if (stop < 0)
            std::printf("stop %d: the search ended before the click at %d ms\n", run + 1, options.stopAfterMs);
        else
            std::printf("stop %d: clicked at %d ms, the search ended %.1f ms later\n", run + 1, options.stopAfterMs,
                stop);
        worstStop = std::max(worstStop, stop);
    }
    std::printf("longest pause %.1f ms, worst 99th percentile %.1f ms, slowest stop %.1f ms\n", longest, worstP99,
        worstStop);
    return 0;
}
