// What a search pays per document with the cache of extracted text warm, next to what extracting costs: a lookup
// and unpacking of a cached text (1 KB, 100 KB) against PDFs read by the extraction helper (two pages, and 2,000
// pages of a line each, about 100 KB of text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "content/extract_cache.h"
#include "content/extract_client.h"
#include "document_writer.h"

namespace {

namespace fs = std::filesystem;

// A folder of the benchmark's own, removed at the end.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = fs::temp_directory_path().string() + "/kelvane-cache-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Prose-like text: words of a small vocabulary, as a report's text would pack.
std::string documentText(std::size_t size)
{
    static const char* words[] = { "invoice", "total", "amount", "customer", "report", "quarter", "the", "of", "and",
        "2024", "delivery", "payment", "account", "summary", "page", "number" };
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size) {
        text += words[random() % 16];
        text += random() % 12 == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

void BM_CacheLookupAndDecode(benchmark::State& state)
{
    const Scratch scratch;
    kelvane::ExtractCache cache(scratch.path());
    kelvane::ExtractResult result;
    const auto size = static_cast<std::size_t>(state.range(0));
    result.parts.push_back({ "", documentText(size), kelvane::ExtractStatus::Ok, "" });
    const kelvane::ExtractCacheKey key { 1, 2, 3, 4, 5 };
    if (!cache.Store(key, result)) {
        state.SkipWithError("the cache could not store");
        return;
    }
    for (auto _ : state) {
        auto found = cache.Lookup(key);
        if (!found) {
            state.SkipWithError("a miss");
            return;
        }
        benchmark::DoNotOptimize(found->parts.front().text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CacheLookupAndDecode)->Arg(1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

void BM_CacheStore100KB(benchmark::State& state)
{
    const Scratch scratch;
    kelvane::ExtractCache cache(scratch.path());
    kelvane::ExtractResult result;
    result.parts.push_back({ "", documentText(100 * 1024), kelvane::ExtractStatus::Ok, "" });
    std::uint64_t inode = 0;
    for (auto _ : state)
        if (!cache.Store({ 1, ++inode, 3, 4, 5 }, result)) {
            state.SkipWithError("the cache could not store");
            return;
        }
}
BENCHMARK(BM_CacheStore100KB)->Unit(benchmark::kMicrosecond);

void BM_ExtractPdf(benchmark::State& state)
{
    const Scratch scratch;
    const std::string path = scratch.path() + "/document.pdf";
    std::vector<std::string> pages;
    const std::string text = documentText(static_cast<std::size_t>(state.range(0)) * 50);
    for (std::size_t at = 0; at < text.size(); at += 50) {
        std::string line = text.substr(at, 50);
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        pages.push_back(line);
    }
    std::ofstream(path, std::ios::binary) << kelvane::testing::MakePdf(pages);
    kelvane::ExtractClientOptions options;
    options.program = KELVANE_EXTRACT_PROGRAM;
    kelvane::ExtractClient client(options);
    std::size_t textBytes = 0;
    for (auto _ : state) {
        const kelvane::ExtractResult result = client.extractAt(AT_FDCWD, path.c_str());
        if (!result.readable() || result.parts.empty()) {
            state.SkipWithError("the PDF was not read");
            return;
        }
        textBytes = result.parts.front().text.size();
        benchmark::DoNotOptimize(result.parts.front().text.data());
    }
    state.counters["text_bytes"] = static_cast<double>(textBytes);
}
// Wall-clock time: the work is done in the helper process.
BENCHMARK(BM_ExtractPdf)->Arg(2)->Arg(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
