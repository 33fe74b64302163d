// Hot functions of a search: mask matching, record building and the cell texts of a row.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "content/upper_case.h"
#include "engine/find_element.h"
#include "engine/mask_list.h"
#include "engine/result_row.h"
#include "engine/result_sort.h"

namespace {

// Seven stems times seven extensions give 49 names, some with letters outside ASCII and some with
// no extension. The list is built at the first call and kept until the program ends, so the
// reference stays good and the timed loops do not pay for building it.
const std::vector<std::string>& sampleNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        const char* stems[] = { "main", "README", "libfoo.so.1.2", "Straße", "config", "qabstractitemmodel", "x" };
        const char* exts[] = { ".h", ".cpp", ".txt", "", ".H", ".desktop", ".tar.gz" };
        for (const char* stem : stems)
            for (const char* ext : exts)
                list.push_back(std::string(stem) + ext);
        return list;
    }();
    return names;
}

// The mask text is upper-cased and parsed once, before the loop, but each name is upper-cased
// inside it. The figure is therefore the cost of converting a name plus matching it.
void runMasks(benchmark::State& state, const char* maskText)
{
    const kelvane::TMaskList masks(kelvane::Utf8UpperCaseOrSame(maskText), ';');
    const auto& names = sampleNames();
    std::string upper;
    for (auto _ : state) {
        for (const std::string& name : names) {
            kelvane::Utf8UpperCase(name, upper);
            benchmark::DoNotOptimize(masks.MatchesAnyUpper(upper));
        }
    }
    // One item is one name, so an iteration counts as 49 items and the rate printed is names per
    // second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_MaskSuffix(benchmark::State& state) { runMasks(state, "*.h"); }
void BM_MaskSeveral(benchmark::State& state) { runMasks(state, "*.doc;*.docx;*.odt;*.rtf;*.txt"); }
void BM_MaskGeneral(benchmark::State& state) { runMasks(state, "*a*[0-9]?.*;lib*.so*"); }

void BM_AppendRecords(benchmark::State& state)
{
    const auto& names = sampleNames();
    const std::string folder = "/usr/include/x86_64-linux-gnu/qt6/QtCore/";
    for (auto _ : state) {
        // The list is made and destroyed within the iteration, so freeing the 1000 records is part
        // of the time.
        kelvane::TResultList list;
        for (int i = 0; i < 1000; ++i) {
            kelvane::TKvFindElement record;
            record.Nr = i + 1;
            // The index wraps around the sample names: record 49 takes name 0 again, so each name
            // serves about twenty records.
            record.SetEntry(folder, names[static_cast<std::size_t>(i) % names.size()], false);
            record.Size = i * 1000;
            list.Append(std::move(record));
        }
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_RowTexts(benchmark::State& state)
{
    kelvane::TResultList list;
    kelvane::TKvFindElement record;
    record.Nr = 12345;
    record.SetEntry("/usr/include/", "stdio.h", false);
    record.Size = 1234567;
    record.ModifiedTime = record.CreatedTime = record.AccessedTime = 133000000000000000LL;
    // From here on only the stored record is used, as the local one has been moved from. Nothing
    // is appended after this, so the reference stays on a settled list.
    const kelvane::TKvFindElement& stored = list.Append(std::move(record));
    std::string line;
    for (auto _ : state) {
        line.clear();
        for (int column = 0; column < kelvane::kColumnCount; ++column)
            kelvane::AppendResultCell(line, stored, column, kelvane::ColumnSet::Normal);
        benchmark::DoNotOptimize(line.data());
    }
}

// One sort of 200,000 results by the column given (1 Name, 7 Size, 9 Modified), from the search order each time.
void BM_Sort200k(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    kelvane::TResultList list;
    // A fixed seed makes every run sort the same records. It must not be zero, because the shifts
    // and exclusive-ors below would then give zero for ever.
    std::uint64_t seed = 88172645463325252ULL;
    for (int i = 0; i < 200000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        kelvane::TKvFindElement record;
        record.Nr = i + 1;
        // The remainder allows 1,000,003 different numbers, in no order; equal names may occur.
        const std::string name = "file" + std::to_string(seed % 1000003) + ".txt";
        record.SetEntry("/usr/share/doc/", name, false);
        record.Size = static_cast<std::int64_t>(seed % 10000000);
        record.ModifiedTime = 133000000000000000LL + static_cast<std::int64_t>(seed % 100000000000000ULL);
        list.Append(std::move(record));
    }
    // This copies the pointers, not the records, so the search order can be put back without
    // building 200,000 records again.
    const std::vector<kelvane::TKvFindElement*> searchOrder = list.Items();
    for (auto _ : state) {
        // Without this reset every iteration after the first would sort a list already in order.
        // The timer is paused so that copying the pointers is not counted.
        state.PauseTiming();
        list.Items() = searchOrder;
        state.ResumeTiming();
        kelvane::SortResults(list, column, kelvane::kSortDescending);
        benchmark::DoNotOptimize(list.Items().data());
    }
}

} // namespace

BENCHMARK(BM_Sort200k)->Arg(1)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskSuffix);
BENCHMARK(BM_MaskSeveral);
BENCHMARK(BM_MaskGeneral);
BENCHMARK(BM_AppendRecords);
BENCHMARK(BM_RowTexts);
