// The text search over one block of 512 KB, for the kinds of file a search meets most: text, binaries, other
// scripts, and a file in the system code page.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "content/query_scan.h"
#include "content/text_in_file.h"
#include "content/text_query.h"
#include "content/upper_case.h"

namespace {

// The block is built once and each caller gets its own copy. The copy is made before the timed
// loop of searchBlock, so it costs the figure nothing.
std::string asciiText()
{
    static const std::string block = [] {
        const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 (this line repeats)\n";
        std::string text;
        while (text.size() < kelvane::kTextBlockSize)
            text += line;
        // The loop ends at or just past the block size; this cuts the text to exactly one block,
        // in the middle of a line if need be.
        text.resize(kelvane::kTextBlockSize);
        return text;
    }();
    return block;
}

std::string binary()
{
    static const std::string block = [] {
        // The fixed seed gives the same bytes on every run, so figures can be compared. The low
        // byte of each number is used, so zero bytes and bytes above 127 occur too.
        std::mt19937 random(1);
        std::string bytes(kelvane::kTextBlockSize, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        return bytes;
    }();
    return block;
}

std::string cyrillicText()
{
    static const std::string block = [] {
        std::string text;
        // Only whole sentences are added, so no two-byte letter is cut. A sentence is 104 bytes:
        // in a block of 524,288 the loop stops at 5041 of them, 524,264 bytes, which still fits.
        while (text.size() < kelvane::kTextBlockSize - 64)
            text += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
        return text;
    }();
    return block;
}

void searchBlock(
    benchmark::State& state, const std::string& block, const char* text, const char* system, bool caseSensitive)
{
    // When case is ignored, the text to find is upper-cased here, once, and the finder gets it
    // ready-made. Only the work on the block is repeated in the loop.
    const std::string needle = caseSensitive ? std::string(text) : kelvane::Utf8UpperCaseOrSame(text);
    kelvane::TTextInFileFinder finder(needle, system, false, caseSensitive);
    std::string detected;
    bool stop = false;
    for (auto _ : state) {
        detected.clear(); // each block as the first of its file: detection included
        benchmark::DoNotOptimize(finder.SearchBlock(block, true, detected, stop));
    }
    // Counts the real length of the block, so the rate is right for the Cyrillic text too, which
    // is not quite full.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

// A query over one decoded block that is the whole file: the terms are looked for until the outcome is known; a term
// the block lacks ("wolf") makes every term of an AND be looked for over the whole block.
void scanBlock(benchmark::State& state, const std::string& block, const char* query, bool caseSensitive)
{
    auto parsed = kelvane::TTextQuery::Parse(query, caseSensitive);
    kelvane::TQueryScan scan(std::make_shared<const kelvane::TTextQuery>(*parsed), caseSensitive, false);
    for (auto _ : state) {
        scan.Begin();
        benchmark::DoNotOptimize(scan.Feed(block, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BM_QueryThreeTermsIgnoringCase(benchmark::State& state) { scanBlock(state, asciiText(), "brown lazy wolf", false); }
void BM_QueryPhraseIgnoringCase(benchmark::State& state) { scanBlock(state, asciiText(), "\"lazy wolf\"", false); }
void BM_QueryNearIgnoringCase(benchmark::State& state) { scanBlock(state, asciiText(), "fox NEAR/0 wolf", false); }
void BM_QueryCyrillicIgnoringCase(benchmark::State& state)
{
    scanBlock(state, cyrillicText(), "булок чаю волк", false);
}

void BM_TextAsciiCaseSensitive(benchmark::State& state)
{
    // The repeated line does not contain this text, so no early hit can end the search and the
    // whole block is gone through.
    searchBlock(state, asciiText(), "absent text", "utf8", true);
}
void BM_TextAsciiIgnoringCase(benchmark::State& state)
{
    searchBlock(state, asciiText(), "absent text", "utf8", false);
}
void BM_TextAsciiIgnoringCaseSharpS(benchmark::State& state)
{
    // The text to find has a letter outside ASCII while the block has none, which sets this case
    // apart from the one above.
    searchBlock(state, asciiText(), "straße", "utf8", false);
}
void BM_BinaryCaseSensitive(benchmark::State& state) { searchBlock(state, binary(), "copyright", "utf8", true); }
void BM_BinaryIgnoringCase(benchmark::State& state) { searchBlock(state, binary(), "copyright", "utf8", false); }
void BM_BinaryIgnoringCaseSharpS(benchmark::State& state) { searchBlock(state, binary(), "strasse", "utf8", false); }
// Differs from BM_BinaryIgnoringCase only in the system code page, so the two figures can be set
// side by side.
void BM_BinaryInSystemCodePage(benchmark::State& state) { searchBlock(state, binary(), "copyright", "cp1252", false); }
void BM_CyrillicIgnoringCase(benchmark::State& state)
{
    searchBlock(state, cyrillicText(), "отсутствует", "utf8", false);
}

void BM_UpperCaseCyrillicBlock(benchmark::State& state)
{
    // The function returns a copy; binding it to a const reference keeps that copy alive until the
    // end of the benchmark.
    const std::string& block = cyrillicText();
    std::string upper;
    for (auto _ : state) {
        kelvane::Utf8UpperCase(block, upper);
        benchmark::DoNotOptimize(upper.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

// Preparing the search for a text of a whole block, as every thread of a search does for itself.
void BM_PrepareTextOfABlock(benchmark::State& state)
{
    const std::string text = kelvane::Utf8UpperCaseOrSame(asciiText());
    for (auto _ : state) {
        kelvane::TTextInFileFinder finder(text, "utf8", true, false);
        benchmark::DoNotOptimize(&finder);
    }
}

} // namespace

BENCHMARK(BM_PrepareTextOfABlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextAsciiCaseSensitive);
BENCHMARK(BM_TextAsciiIgnoringCase);
BENCHMARK(BM_TextAsciiIgnoringCaseSharpS);
BENCHMARK(BM_BinaryCaseSensitive);
BENCHMARK(BM_BinaryIgnoringCase);
BENCHMARK(BM_BinaryIgnoringCaseSharpS);
BENCHMARK(BM_BinaryInSystemCodePage);
BENCHMARK(BM_CyrillicIgnoringCase);
BENCHMARK(BM_UpperCaseCyrillicBlock);
BENCHMARK(BM_QueryThreeTermsIgnoringCase);
BENCHMARK(BM_QueryPhraseIgnoringCase);
BENCHMARK(BM_QueryNearIgnoringCase);
BENCHMARK(BM_QueryCyrillicIgnoringCase);
