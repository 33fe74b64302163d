// What watching the folders saves a search repeated over a tree the listing index holds: the walk without the
// index, with it (one status call per folder), and with the folders watched since the last search (no status
// call for a folder quiet since). Warm cache; each figure is the best and the median of RUNS walks, in ms.
//
//   watched_bench [TREE] [MASK] [RUNS]   (defaults: /tmp/kelvane-bench-tree, file1000.txt, 15)
//
// Last, "*" (every entry a candidate, read ahead by threads) with and without the watching, RUNS / 5 times.
//
// TREE as bench/make_tree.sh makes it (1,000 folders of 1,000 files: "file1000.txt" names one file in each).
// Run it as is and under `taskset -c 0,1` for two processors. The index is kept in a folder of its own, removed
// at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/processor_count.h"
#include "engine/file_searcher.h"
#include "engine/watched_folders.h"
#include "index/index_store.h"

namespace {

using namespace kelvane;

struct Counting : TFileSearcher {
    std::size_t matches = 0;

protected:
    void EntryMatched() override { ++matches; }
};

struct Figures {
    double best = 0;
    double median = 0;
    std::size_t matches = 0;
    std::size_t fromIndex = 0;
    std::size_t quiet = 0;
};

Figures measure(
    const std::string& tree, const std::string& mask, int runs, const TIndexStore* index, TQuietFolders* quiet)
{
    std::vector<double> times;
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        Counting searcher;
        // As the window sets a names search: two threads list ahead where there are four processors...
        searcher.ListingThreads = UsableProcessorCount() >= 4 ? 2 : 0;
        // ... and for "*", two read the statuses ahead in a tree the index holds.
        searcher.IndexedListingThreads = mask == "*" ? searcher.ListingThreads : 0;
        searcher.Index = index;
        searcher.QuietFolders = quiet;
        const auto start = std::chrono::steady_clock::now();
        searcher.Walk(tree, mask, true, ';');
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        figures.matches = searcher.matches;
        figures.fromIndex = searcher.FoldersFromIndex();
        figures.quiet = searcher.FoldersQuiet();
    }
    std::sort(times.begin(), times.end());
    figures.best = times.front();
    figures.median = times[times.size() / 2];
    return figures;
}

void report(const char* what, const Figures& figures)
{
    std::printf("%-44s best %8.2f ms  median %8.2f ms  (%zu rows, %zu folders from the index, %zu quiet)\n", what,
        figures.best, figures.median, figures.matches, figures.fromIndex, figures.quiet);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string tree = argc > 1 ? argv[1] : "/tmp/kelvane-bench-tree";
    const std::string mask = argc > 2 ? argv[2] : "file1000.txt";
    const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 15);
    if (!std::filesystem::is_directory(tree)) {
        std::fprintf(stderr, "%s: no such folder (make it with bench/make_tree.sh)\n", tree.c_str());
        return 2;
    }
    char cacheTemplate[] = "/tmp/kelvane-watched-bench-XXXXXX";
    if (::mkdtemp(cacheTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string cache = cacheTemplate;
    std::printf(
        "'%s' over %s, %d processors usable, %d runs each\n", mask.c_str(), tree.c_str(), UsableProcessorCount(), runs);
    {
        const TIndexStore store(cache + "/kelvane");
        report("walk without the index", measure(tree, mask, runs, nullptr, nullptr));
        // Recorded once, then taken from the index: a status call per folder.
        measure(tree, "*", 1, &store, nullptr);
        report("indexed, a status call per folder", measure(tree, mask, runs, &store, nullptr));
        TWatchedFolders watched;
        // The first watched search watches every folder and confirms its listing; the ones after it find them
        // quiet.
        const Figures first = measure(tree, mask, 1, &store, &watched);
        report("indexed and watched, first search", first);
        report("indexed and watched, searched again", measure(tree, mask, runs, &store, &watched));
        std::printf("folders watched: %zu\n", watched.WatchCount());
        // Every entry a candidate: threads read the statuses ahead, no folder is taken as quiet, and each one is
        // watched again (what that costs once every folder is watched).
        const int fewer = std::max(1, runs / 5);
        report("'*' indexed", measure(tree, "*", fewer, &store, nullptr));
        report("'*' indexed and watched", measure(tree, "*", fewer, &store, &watched));
    }
    std::filesystem::remove_all(cache);
    return 0;
}
