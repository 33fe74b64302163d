// Keeping results true to the disk: indexing and watching the folders of a hundred thousand results, reading each of
// them once more as its folder is watched, and applying a burst of changes to them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/live_results.h"
#include "engine/search_request.h"

namespace {

// A tree of `folders` folders of `files` files each, in memory where the system has it, searched once.
class SearchedTree {
public:
    SearchedTree(int folders, int files)
    {
        std::string base
            = std::filesystem::exists("/dev/shm") ? "/dev/shm/kelvane-live-XXXXXX" : "/tmp/kelvane-live-XXXXXX";
        m_root = ::mkdtemp(base.data());
        for (int folder = 0; folder < folders; ++folder) {
            const std::string path = m_root + "/d" + std::to_string(folder);
            ::mkdir(path.c_str(), 0755);
            for (int file = 0; file < files; ++file)
                std::ofstream(path + "/f" + std::to_string(file) + ".txt") << "x";
        }
        kelvane::TPreparedSearch search;
        search.BaseFolder = m_root;
        search.MaskText = "*.txt";
        search.Subfolders = true;
        m_searcher.RunWalk(search);
    }
    ~SearchedTree() { std::filesystem::remove_all(m_root); }
    kelvane::TResultList& results() { return m_searcher.Results(); }
    std::string path(int folder, int file) const
    {
        return m_root + "/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
    }

private:
    std::string m_root;
    kelvane::TKvFileSearcher m_searcher;
};

SearchedTree& tree(int folders, int files)
{
    static std::unique_ptr<SearchedTree> made;
    static int madeFolders = 0;
    if (!made || madeFolders != folders) {
        made.reset();
        made = std::make_unique<SearchedTree>(folders, files);
        madeFolders = folders;
    }
    return *made;
}

// Begin, every folder watched, End: what a search's end and the next search's start cost.
void BM_LiveWatchAll(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    SearchedTree& searched = tree(folders, 100000 / folders);
    kelvane::LiveResults live;
    for (auto _ : state) {
        live.Begin(searched.results(), false);
        benchmark::DoNotOptimize(live.WatchFolders(static_cast<std::size_t>(folders)));
        live.End();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * searched.results().Count()));
    state.counters["folders"] = folders;
}
BENCHMARK(BM_LiveWatchAll)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Begin, every folder watched, every record read once more as the walk's rows are (its folder watched only after the
// walk read it), End: what following the rows of a whole search costs the window, besides the search itself.
void BM_LiveWatchAndReadAgain(benchmark::State& state)
{
    const int folders = static_cast<int>(state.range(0));
    SearchedTree& searched = tree(folders, 100000 / folders);
    kelvane::LiveResults live;
    for (auto _ : state) {
        live.Begin(searched.results(), false);
        live.WatchFolders(static_cast<std::size_t>(folders));
        live.ReadEvents();
        benchmark::DoNotOptimize(live.ApplyEvents(0).size());
        live.End();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * searched.results().Count()));
    state.counters["folders"] = folders;
}
BENCHMARK(BM_LiveWatchAndReadAgain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A thousand entries touched at once, then read again and applied in one batch.
void BM_LiveApplyBurst(benchmark::State& state)
{
    SearchedTree& searched = tree(2000, 50);
    kelvane::LiveResults live;
    live.Begin(searched.results(), false);
    live.WatchFolders(2000);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            ::utime(searched.path(i, i % 50).c_str(), nullptr);
        state.ResumeTiming();
        live.ReadEvents();
        benchmark::DoNotOptimize(live.ApplyEvents(0).size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_LiveApplyBurst)->Unit(benchmark::kMillisecond);

} // namespace
