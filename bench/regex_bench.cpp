// The regular-expression matcher alone over a warm 100 MB UTF-8 text (mostly English words, some accented and
// Cyrillic ones, numbers and line breaks), whose only hit for each pattern is at its very end, so that every run
// reads it all; and the time a pattern that backtracks without end takes to be cut short, or to fail everywhere.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "content/regex_matcher.h"

namespace {

const std::string& hundredMegabytes()
{
    static const std::string text = [] {
        static const char* const kWords[] = { "the", "order", "of", "files", "and", "folders", "was", "sent", "to",
            "accounting", "on", "Monday", "with", "a", "note", "about", "the", "café", "résumé", "déjà", "vu", "Съешь",
            "ещё", "этих", "invoicing", "involved", "recent", "refer", "ordered", "2026", "12345", "number", "in",
            "report", "draft", "final", "Straße", "über", "naïve", "quarter", "total", "sum", "paid", "due" };
        constexpr std::size_t kSize = 100 * 1000 * 1000;
        std::mt19937 random(7);
        std::string built;
        built.reserve(kSize + 256);
        std::size_t lineLength = 0;
        while (built.size() < kSize) {
            const char* word = kWords[random() % std::size(kWords)];
            built += word;
            lineLength += std::char_traits<char>::length(word) + 1;
            if (lineLength > 60 + random() % 40) {
                built += '\n';
                lineLength = 0;
            } else {
                built += ' ';
            }
        }
        built += "\ninvoice 2026-99 order 123456 refund\n";
        return built;
    }();
    return text;
}

void matchWhole(benchmark::State& state, const char* pattern, bool caseSensitive, bool wholeWords,
    kelvane::RegexEngine engine = kelvane::RegexEngine::Jit)
{
    const std::string& text = hundredMegabytes();
    std::string error;
    std::optional<kelvane::TRegexMatcher> matcher
        = kelvane::TRegexMatcher::Compile(pattern, caseSensitive, wholeWords, &error, engine);
    if (!matcher) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const kelvane::RegexMatch match = matcher->Match(text);
        if (match.Outcome != kelvane::RegexOutcome::Matched || match.Offset < text.size() - 64) {
            state.SkipWithError("the hit at the end was not found");
            return;
        }
        benchmark::DoNotOptimize(match);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(matcher->UsesJit() ? "jit" : "interpreter");
}

void BM_RegexLiteral(benchmark::State& state) { matchWhole(state, "invoice 2026-99", true, false); }
void BM_RegexLiteralIgnoringCase(benchmark::State& state) { matchWhole(state, "invoice 2026-99", false, false); }
void BM_RegexLiteralWholeWords(benchmark::State& state) { matchWhole(state, "invoice", true, true); }
void BM_RegexClass(benchmark::State& state) { matchWhole(state, "order [0-9]{6}", true, false); }
void BM_RegexAlternation(benchmark::State& state) { matchWhole(state, "invoice|receipt|refund", true, false); }
void BM_RegexAlternationIgnoringCase(benchmark::State& state)
{
    matchWhole(state, "invoice|receipt|refund", false, false);
}
void BM_RegexAcrossLines(benchmark::State& state) { matchWhole(state, "2026-99 order\\s+\\d+\\s", true, false); }
void BM_RegexLiteralInterpreter(benchmark::State& state)
{
    matchWhole(state, "invoice 2026-99", true, false, kelvane::RegexEngine::Interpreter);
}
void BM_RegexClassInterpreter(benchmark::State& state)
{
    matchWhole(state, "order [0-9]{6}", true, false, kelvane::RegexEngine::Interpreter);
}

// (a+)+$ against 100,000 a's and a b: the time until the match limit cuts the file short.
void cutShort(benchmark::State& state, kelvane::RegexEngine engine)
{
    const std::string text = std::string(100'000, 'a') + "b";
    std::optional<kelvane::TRegexMatcher> matcher
        = kelvane::TRegexMatcher::Compile("(a+)+$", true, false, nullptr, engine);
    for (auto _ : state) {
        if (matcher->Match(text).Outcome != kelvane::RegexOutcome::CutShort) {
            state.SkipWithError("not cut short");
            return;
        }
    }
    state.SetLabel(matcher->UsesJit() ? "jit" : "interpreter");
}
// The same pattern over 100 lines of 20 a's and a "!": no place to start from reaches the limit (each takes up to
// 2^20 steps), so the whole text is tried, and the time grows with the number of such lines.
void BM_RegexBacktrackingLines(benchmark::State& state)
{
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += std::string(20, 'a') + "!\n";
    std::optional<kelvane::TRegexMatcher> matcher = kelvane::TRegexMatcher::Compile("(a+)+$", true, false, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher->Match(text));
    state.SetLabel(matcher->UsesJit() ? "jit" : "interpreter");
}

void BM_RegexCutShort(benchmark::State& state) { cutShort(state, kelvane::RegexEngine::Jit); }
void BM_RegexCutShortInterpreter(benchmark::State& state) { cutShort(state, kelvane::RegexEngine::Interpreter); }

} // namespace

BENCHMARK(BM_RegexLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexLiteralIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexLiteralWholeWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexAlternation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexAlternationIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexAcrossLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexLiteralInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexClassInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexCutShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexCutShortInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexBacktrackingLines)->Unit(benchmark::kMillisecond);
