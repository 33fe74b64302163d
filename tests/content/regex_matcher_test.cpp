#include "content/regex_matcher.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kelvane {
namespace {

constexpr std::size_t kNo = static_cast<std::size_t>(-1);

struct MatchCase {
    const char* name;
    std::string pattern;
    std::string text;
    bool caseSensitive;
    bool wholeWords;
    // kNo: no hit.
    std::size_t offset;
    std::size_t length;
};

std::ostream& operator<<(std::ostream& out, const MatchCase& c) { return out << c.name; }

TRegexMatcher compileOrFail(const std::string& pattern, bool caseSensitive, bool wholeWords, RegexEngine engine)
{
    std::string error;
    std::optional<TRegexMatcher> matcher = TRegexMatcher::Compile(pattern, caseSensitive, wholeWords, &error, engine);
    if (!matcher) {
        ADD_FAILURE() << "'" << pattern << "' did not compile: " << error;
        return *TRegexMatcher::Compile("(*FAIL)", true, false, nullptr, engine);
    }
    return std::move(*matcher);
}

const MatchCase kMatchCases[] = {
    // The text is one string: a pattern spans lines, . stops at a line break, ^ and $ work at every line.
    { "newline escape spans lines", "foo\\nbar", "foo\nbar", true, false, 0, 7 },
    { "space class spans lines", "foo\\s+bar", "x foo\n\n bar", true, false, 2, 9 },
    { "dot stops at a line break", "foo.bar", "foo\nbar", true, false, kNo, 0 },
    { "dot takes a carriage return", "foo.bar", "foo\rbar", true, false, 0, 7 },
    { "dot-all switch in the pattern", "(?s)foo.bar", "foo\nbar", true, false, 0, 7 },
    { "caret at a line start", "^bar$", "foo\nbar\nbaz", true, false, 4, 3 },
    { "caret not inside a line", "^bar", "foobar", true, false, kNo, 0 },
    { "dollar before a final line break", "baz$", "foo\nbaz\n", true, false, 4, 3 },
    { "dollar not before a carriage return", "foo$", "foo\r\nbar", true, false, kNo, 0 },
    { "any line break escape", "foo\\R^bar", "foo\r\nbar", true, false, 0, 8 },
    { "text start is the text's alone", "\\Afoo", "x\nfoo", true, false, kNo, 0 },
    { "text end is the text's alone", "foo\\z", "foo\nx", true, false, kNo, 0 },
    { "lookbehind across a line break", "(?<=a\\n)b", "a\nb", true, false, 2, 1 },
    { "empty pattern", "", "abc", true, false, 0, 0 },
    { "empty text holds nothing", "^$", "", true, false, kNo, 0 },
    { "empty line", "^$", "a\n\nb", true, false, 2, 0 },
    { "backreference", "(\\w)\\1", "abccd", true, false, 2, 2 },
    // Bytes that are not UTF-8 are allowed and matched by nothing; offsets count bytes.
    { "dot skips an invalid byte", "a.c",
        "a\xFF"
        "c",
        true, false, kNo, 0 },
    { "negated class skips an invalid byte", "[^x]+",
        "ab\xFF"
        "cd",
        true, false, 0, 2 },
    { "hit after an invalid byte", "cd",
        "ab\xFF"
        "cd",
        true, false, 3, 2 },
    { "truncated sequence", "^\\w+", "caf\xC3", true, false, 0, 3 },
    { "truncated sequence blocks the end", "\\w+$", "caf\xC3", true, false, kNo, 0 },
    { "no empty hit before an invalid byte", "",
        "\xAD"
        "ab",
        true, false, 1, 0 },
    { "no empty hit between a letter and an invalid byte", "(?<=a)",
        "a\xAD"
        "b",
        true, false, kNo, 0 },
    // The text's end is its own, not that of a run of valid UTF-8 before bytes that are not.
    { "text end not before an invalid byte", "foo\\z",
        "foo\xFF"
        "bar",
        true, false, kNo, 0 },
    { "text end not at an invalid last byte", "foo\\z", "foo\xFF", true, false, kNo, 0 },
    { "text end after an invalid byte", "bar\\z",
        "foo\xFF"
        "bar",
        true, false, 4, 3 },
    { "end or final line break not before an invalid byte", "foo\\Z", "foo\xFF\n", true, false, kNo, 0 },
    { "end or final line break", "foo\\Z", "a\xFF foo\n", true, false, 3, 3 },
    { "text end passed over for the next branch", "(?:foo\\z|fo)",
        "foo\xFF"
        "bar",
        true, false, 0, 2 },
    { "text end in whole words", "foo\\z", "foo\xFF", true, true, kNo, 0 },
    { "quoted backslash z is text", "\\Qa\\z\\E", "xa\\z\xFF", true, false, 1, 3 },
    { "backslash z in a comment", "a(?#\\z)b", "ab\xFF", true, false, 0, 2 },
    { "control backslash before z", "\\c\\z", "\x1Cz\xFF", true, false, 0, 2 },
    { "offset in bytes", "\xC3\xA9t\xC3\xA9", "un \xC3\xA9t\xC3\xA9", true, false, 3, 5 },
    { "dot takes a whole character", "^.$", "\xE2\x82\xAC", true, false, 0, 3 },
    // Letter case: Unicode's simple folding.
    { "case kept", "Foo", "foo", true, false, kNo, 0 },
    { "case ignored", "Foo", "xFOO", false, false, 1, 3 },
    { "accented letter ignoring case",
        "\xC3\x89"
        "COLE",
        "l'\xC3\xA9"
        "cole",
        false, false, 2, 6 },
    { "Greek sigma ignoring case", "\xCF\x83", "\xCE\xA3", false, false, 0, 2 },
    { "sharp s and capital sharp s",
        "stra\xC3\x9F"
        "e",
        "STRA\xE1\xBA\x9E"
        "E",
        false, false, 0, 8 },
    { "sharp s is not double s",
        "stra\xC3\x9F"
        "e",
        "STRASSE", false, false, kNo, 0 },
    { "word class takes letters of any script", "^\\w+$", "\xD0\xB4\xD0\xBE\xD0\xBC", true, false, 0, 6 },
    // Whole words: no word character before or after the hit.
    { "whole word skips a longer word", "foo", "foobar foo", true, true, 7, 3 },
    { "whole word absent", "foo", "foobar barfoo", true, true, kNo, 0 },
    { "whole word ending in a non-word character", "foo-", "foo- bar", true, true, 0, 4 },
    { "whole word beginning with a non-word character", "-x", "a -x", true, true, 2, 2 },
    { "whole word needs no word character before a non-word one", "-x", "a-x", true, true, kNo, 0 },
    { "whole word next to an accented letter", "caf", "caf\xC3\xA9 caf", true, true, 6, 3 },
    { "whole word of an accented letter", "\xC3\xA9", "caf\xC3\xA9 \xC3\xA9", true, true, 6, 2 },
    { "whole word tries the longer branch", "foo|foobar", "foobar", true, true, 0, 6 },
    { "whole word over a line break", "a\\nb", "xa\nb a\nb", true, true, 5, 3 },
    { "whole word ignoring case", "FOO", "foox Foo", false, true, 5, 3 },
    { "whole word with an open quote", "\\Qa(", "xa( a( y", true, true, 4, 2 },
    { "whole word with a trailing comment", "(?x) foo # a note", "foobar foo", true, true, 7, 3 },
    { "whole word with a start item", "(*NO_START_OPT)foo", "afoo foo", true, true, 5, 3 },
    { "whole word with an alternation at the top", "cat|dog", "cats dog", true, true, 5, 3 },
    { "whole word of digits", "\\d+", "a12 34", true, true, 4, 2 },
};

class RegexCases : public ::testing::TestWithParam<std::tuple<MatchCase, RegexEngine>> { };

TEST_P(RegexCases, FindTheFirstHit)
{
    const auto& [c, engine] = GetParam();
    TRegexMatcher matcher = compileOrFail(c.pattern, c.caseSensitive, c.wholeWords, engine);
    const RegexMatch match = matcher.Match(c.text);
    if (c.offset == kNo) {
        EXPECT_EQ(match.Outcome, RegexOutcome::NotMatched);
    } else {
        ASSERT_EQ(match.Outcome, RegexOutcome::Matched);
        EXPECT_EQ(match.Offset, c.offset);
        EXPECT_EQ(match.Length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, RegexCases,
    ::testing::Combine(::testing::ValuesIn(kMatchCases), ::testing::Values(RegexEngine::Jit, RegexEngine::Interpreter)),
    [](const auto& info) {
        std::string name = std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == RegexEngine::Jit ? "_jit" : "_interpreter");
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(RegexMatcher, StartOffsetSkipsEarlierHitsButLookaroundsSeeThem)
{
    TRegexMatcher plain = compileOrFail("a", true, false, RegexEngine::Jit);
    EXPECT_EQ(plain.Match("aXa", 1).Offset, 2u);
    EXPECT_EQ(plain.Match("aXa", 3).Outcome, RegexOutcome::NotMatched);
    EXPECT_EQ(plain.Match("aXa", 4).Outcome, RegexOutcome::NotMatched);
    TRegexMatcher behind = compileOrFail("(?<=X)a", true, false, RegexEngine::Jit);
    EXPECT_EQ(behind.Match("aXa", 2).Offset, 2u);
    TRegexMatcher word = compileOrFail("foo", true, true, RegexEngine::Interpreter);
    const RegexMatch match = word.Match("xfoo foo", 1);
    ASSERT_EQ(match.Outcome, RegexOutcome::Matched);
    EXPECT_EQ(match.Offset, 5u);
}

struct MalformedCase {
    std::string pattern;
    std::string message;
};

TEST(RegexMatcher, MalformedPatternsAreRefusedWithPcreMessageAndOffset)
{
    const MalformedCase cases[] = {
        { "(a", "missing closing parenthesis at offset 2" },
        { "a)", "unmatched closing parenthesis at offset 1" },
        { "[a", "missing terminating ] for character class at offset 2" },
        { "a{2,1}", "numbers out of order in {} quantifier at offset 5" },
        { "*a", "quantifier does not follow a repeatable item at offset 0" },
        { "ab\\", "\\ at end of pattern at offset 3" },
        { "(?<n>a)\\k<m>", "reference to non-existent subpattern at offset 10" },
        { "x\\C", "using \\C is disabled by the application at offset 3" },
    };
    for (const MalformedCase& c : cases) {
        for (const bool wholeWords : { false, true }) {
            SCOPED_TRACE(c.pattern + (wholeWords ? " (whole words)" : ""));
            std::string error;
            EXPECT_FALSE(TRegexMatcher::Compile(c.pattern, true, wholeWords, &error).has_value());
            EXPECT_EQ(error, c.message);
        }
    }
    EXPECT_FALSE(TRegexMatcher::Compile("(a", true, false, nullptr).has_value());
}

TEST(RegexMatcher, CatastrophicBacktrackingIsCutShortAndTheMatcherGoesOn)
{
    const std::string as(100'000, 'a');
    for (const RegexEngine engine : { RegexEngine::Jit, RegexEngine::Interpreter }) {
        SCOPED_TRACE(engine == RegexEngine::Jit ? "jit" : "interpreter");
        TRegexMatcher matcher = compileOrFail("(a+)+$", true, false, engine);
        // A text of a's alone matches at once: the first try takes them all.
        const RegexMatch whole = matcher.Match(as);
        ASSERT_EQ(whole.Outcome, RegexOutcome::Matched);
        EXPECT_EQ(whole.Length, as.size());
        // One character that stops the end from matching makes every split of the a's a try of its own.
        EXPECT_EQ(matcher.Match(as + "b").Outcome, RegexOutcome::CutShort);
        const RegexMatch after = matcher.Match("xx\naa\n");
        ASSERT_EQ(after.Outcome, RegexOutcome::Matched);
        EXPECT_EQ(after.Offset, 3u);
    }
}

TEST(RegexMatcher, LongLinesAreNotCutShort)
{
    const std::string text = "foo" + std::string(1'000'000, 'x') + "bar";
    for (const RegexEngine engine : { RegexEngine::Jit, RegexEngine::Interpreter }) {
        SCOPED_TRACE(engine == RegexEngine::Jit ? "jit" : "interpreter");
        TRegexMatcher greedy = compileOrFail("foo.*bar", true, false, engine);
        EXPECT_EQ(greedy.Match(text).Length, text.size());
        TRegexMatcher lazy = compileOrFail("^.*?bar$", true, false, engine);
        EXPECT_EQ(lazy.Match(text).Outcome, RegexOutcome::Matched);
        // Each turn of a repeated group keeps a backtracking point: far more than the JIT code's default stack holds.
        const std::string turns = std::string(100'000, 'x') + "bar";
        TRegexMatcher group = compileOrFail("(?:x|y)*bar", true, false, engine);
        const RegexMatch match = group.Match(turns);
        EXPECT_EQ(match.Outcome, RegexOutcome::Matched);
        EXPECT_EQ(match.Length, turns.size());
    }
}

TEST(RegexMatcher, JitRunsWhereTheLibraryHasItAndTheInterpreterWhenAskedFor)
{
    std::uint32_t jitAvailable = 0;
    pcre2_config(PCRE2_CONFIG_JIT, &jitAvailable);
    EXPECT_EQ(compileOrFail("a+b", true, false, RegexEngine::Jit).UsesJit(), jitAvailable != 0);
    EXPECT_FALSE(compileOrFail("a+b", true, false, RegexEngine::Interpreter).UsesJit());
}

TEST(RegexMatcher, CopiesMatchOnTheirOwn)
{
    TRegexMatcher first = compileOrFail("b+", true, false, RegexEngine::Jit);
    TRegexMatcher second = first;
    const RegexMatch one = first.Match("abbbc");
    const RegexMatch two = second.Match("xxb");
    EXPECT_EQ(one.Offset, 1u);
    EXPECT_EQ(one.Length, 3u);
    EXPECT_EQ(two.Offset, 2u);
    TRegexMatcher third = compileOrFail("z", true, false, RegexEngine::Jit);
    third = second;
    EXPECT_EQ(third.Match("ab").Offset, 1u);
    TRegexMatcher moved = std::move(third);
    EXPECT_EQ(moved.Match("cb").Offset, 1u);
}

// Every worker thread matches with its own copy of one compiled pattern, as a search does; the answers are those
// of one thread alone.
TEST(RegexMatcher, ThreadsEachWithTheirOwnCopyGiveTheSameAnswers)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int j = 0; j < 50 + i * 7; ++j)
            text += static_cast<char>('a' + (i * 31 + j * 17) % 26);
        text.insert(static_cast<std::size_t>(i % 3 == 0 ? i : 0), i % 3 == 0 ? "order 123456\n" : "\n");
        texts.push_back(text);
    }
    const TRegexMatcher shared = compileOrFail("order [0-9]{6}|(?:qx|zk)\\w", false, false, RegexEngine::Jit);
    std::vector<RegexMatch> expected;
    TRegexMatcher alone = shared;
    for (const std::string& text : texts)
        expected.push_back(alone.Match(text));
    ASSERT_GT(std::count_if(expected.begin(), expected.end(),
                  [](const RegexMatch& m) { return m.Outcome == RegexOutcome::Matched; }),
        60);

    constexpr int kThreads = 8;
    std::vector<std::vector<RegexMatch>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &texts, &found, t] {
            TRegexMatcher mine = shared;
            for (int round = 0; round < 5; ++round) {
                for (const std::string& text : texts)
                    found[static_cast<std::size_t>(t)].push_back(mine.Match(text));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<RegexMatch>& answers = found[static_cast<std::size_t>(t)];
        ASSERT_EQ(answers.size(), texts.size() * 5);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const RegexMatch& want = expected[i % texts.size()];
            ASSERT_EQ(answers[i].Outcome, want.Outcome) << "thread " << t << ", text " << i % texts.size();
            ASSERT_EQ(answers[i].Offset, want.Offset);
            ASSERT_EQ(answers[i].Length, want.Length);
        }
    }
}

} // namespace
} // namespace kelvane
