// A regular expression matched against a file's text part by part finds what it finds in the whole text at once:
// the same first hit and the same preview, while the text it keeps stays bounded.
#include "content/regex_matcher.h"
#include "content/text_encoding.h"
#include "content/text_in_file.h"
#include "content/whole_text_matcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoded_text.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

TTextMatchOptions regexOptions(
    const std::string& pattern, bool caseSensitive, bool wholeWords, RegexEngine engine = RegexEngine::Jit)
{
    std::string error;
    TTextMatchOptions options;
    options.Mode = TTextMode::Regex;
    options.WholeWords = wholeWords;
    options.Regex = CompileRegexSource(pattern, caseSensitive, wholeWords, &error, engine);
    EXPECT_TRUE(options.Regex) << pattern << ": " << error;
    return options;
}

// Patterns whose hits, anchors and lookarounds fall across the ends of parts of a few bytes.
const char* const kPatterns[] = {
    "needle",
    "ne+dle",
    "^needle",
    "needle$",
    "\\Aab",
    "ab\\z",
    "ab\\Z",
    "(?<=xyz)needle",
    "(?<![a-z]{3})needle",
    "(?<=\\n\\n)x",
    "needle(?=s\\b)",
    "needle(?!s)",
    "\\bneedle\\b",
    "a.*b",
    "a[^\\n]*?q",
    "(?s)a.*b",
    "x+y",
    "caf\xC3\xA9",
    "\xC3\xA9+",
    "\\x{1F600}.",
    "[^a-z]{3}",
    "^$",
    "$",
    "\\n\\n",
    "(ab)+c",
    "\\d{4}-\\d{2}",
    "\\w+\\s+\\w+$",
    "nee(?=dle)",
    "[a-z]{6}(?![a-z])",
    "[a-z]+\\b",
    ".{20}",
    "\\Gab",
};

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out {
            "ab",
            "needle",
            "xx needle\nneedles\nzz xyzneedle\n",
            "ab\nab\n",
            "ab\n",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa no bee here\nlater a b",
            "\n\n\nx\n\nx",
            "caf\xC3\xA9 caf\xC3\xA9\xC3\xA9\xC3\xA9 \xF0\x9F\x98\x80! \xF0\x9F\x98\x80",
            "bad \xFF\xFE bytes \xC3 needle \x80\x80\x80\x80 ab",
            // Hits that end right before bytes that are not UTF-8, and a part's end inside such a run.
            "x needle\xFF"
            "needles\x80\x80 ab\xFE\xFF"
            "ab\xC3",
            "needle\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFneedle",
            "2026-01 and 1999-12\n",
            "word1   word2\nlast words",
            "xxxxxxxxxxxxxxxxxxxxxxy and xxxy",
            "abababababababababab abababc",
        };
        std::string longer;
        for (int k = 0; k < 40; ++k)
            longer += "line " + std::to_string(k) + " with some words, ";
        out.push_back(longer + "needle at the end");
        out.push_back(std::string(300, 'q') + "xyzneedle" + std::string(300, 'q') + "\nneedles");
        return out;
    }();
    return all;
}

// With JIT code and with the interpreter alone (a system that refuses JIT), each held to its own answers over the
// whole text.
class RegexSegmentsByEngine : public ::testing::TestWithParam<RegexEngine> { };

TEST_P(RegexSegmentsByEngine, EveryPartSizeGivesTheHitAndPreviewOfTheWholeText)
{
    const RegexEngine engine = GetParam();
    for (const char* pattern : kPatterns) {
        for (const auto& [caseSensitive, wholeWords] :
            { std::pair { true, false }, std::pair { false, false }, std::pair { true, true } }) {
            const TTextMatchOptions options = regexOptions(pattern, caseSensitive, wholeWords, engine);
            ASSERT_TRUE(options.Regex);
            std::optional<TRegexMatcher> alone
                = TRegexMatcher::Compile(pattern, caseSensitive, wholeWords, nullptr, engine, RegexPrefilter::Off);
            ASSERT_TRUE(alone);
            TTextInFileFinder whole(pattern, "utf8", false, caseSensitive, options);
            TTextInFileFinder parts(pattern, "utf8", false, caseSensitive, options);
            for (const std::string& text : texts()) {
                const RegexMatch expected = alone->Match(text);
                const TextHit reference = whole.FindInUtf8Text(text);
                ASSERT_EQ(reference.Found(), expected.Outcome == RegexOutcome::Matched) << pattern << " in " << text;
                for (const std::size_t segment : { 1, 2, 3, 5, 16, 64 }) {
                    parts.SetRegexSegmentLimits(segment, 1 << 20);
                    const TextHit hit = parts.FindInUtf8Text(text);
                    const std::string what = std::string(pattern) + (caseSensitive ? "" : " ignoring case")
                        + (wholeWords ? " whole words" : "") + " in parts of " + std::to_string(segment) + " of \""
                        + text + "\"";
                    EXPECT_EQ(hit.Found(), reference.Found()) << what;
                    EXPECT_EQ(hit.CutShort, reference.CutShort) << what;
                    EXPECT_EQ(hit.Preview, reference.Preview) << what;
                    EXPECT_EQ(hit.HitStart, reference.HitStart) << what;
                    EXPECT_EQ(hit.HitLength, reference.HitLength) << what;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RegexSegmentsByEngine, ::testing::Values(RegexEngine::Jit, RegexEngine::Interpreter),
    [](const ::testing::TestParamInfo<RegexEngine>& info) {
        return info.param == RegexEngine::Jit ? "Jit" : "Interpreter";
    });

// Files read from disk in blocks, UTF-8 and UTF-16, with hits and partial hits around the ends of parts and blocks.
TEST(RegexSegments, FilesOfEveryEncodingGiveTheHitOfTheWholeText)
{
    const std::size_t size = kTextBlockSize + kTextBlockSize / 2;
    std::string body;
    while (body.size() < size)
        body += "filler line of text " + std::to_string(body.size()) + "\n";
    std::string late = body;
    late.insert(kTextBlockSize - 3, "order 123456 \xC3\xA9t\xC3\xA9");
    std::string partialThenHit = body;
    partialThenHit.insert(kTextBlockSize / 3, "order 12");
    partialThenHit += "order 654321 end";
    struct File {
        const char* name;
        std::string bytes;
    };
    const std::vector<File> files {
        { "late.txt", late },
        { "late16.txt", testing::EncodeWith(late, "UTF-16LE").insert(0, "\xFF\xFE") },
        { "partial.txt", partialThenHit },
        { "partial16.txt", testing::EncodeWith(partialThenHit, "UTF-16BE").insert(0, "\xFE\xFF") },
        { "none.txt", body },
    };
    TempTree tree;
    for (const File& file : files)
        tree.add(ContentItem(file.name, file.bytes));
    for (const char* pattern :
        { "order \\d{6}", "(?<=order )\\d+ \\S+", "\\d{6} \\S+$", "fil+er line of text 7\\d*\n", "text \\d+\\ne" }) {
        const TTextMatchOptions options = regexOptions(pattern, false, false);
        ASSERT_TRUE(options.Regex);
        TTextInFileFinder whole(pattern, "utf8", false, false, options);
        TTextInFileFinder parts(pattern, "utf8", false, false, options);
        parts.SetRegexSegmentLimits(4096, 1 << 20);
        for (const File& file : files) {
            const TextHit reference = whole.Find(tree.path(file.name));
            const TextHit hit = parts.Find(tree.path(file.name));
            EXPECT_EQ(hit.Found(), reference.Found()) << pattern << " in " << file.name;
            EXPECT_EQ(hit.Preview, reference.Preview) << pattern << " in " << file.name;
            EXPECT_EQ(hit.HitStart, reference.HitStart) << pattern << " in " << file.name;
        }
    }
}

// A file several times larger than a part is searched with a part and a block in memory, not the whole file.
TEST(RegexSegments, TheTextHeldStaysBoundedWhateverTheFileSize)
{
    std::string big;
    while (big.size() < 6 * kTextBlockSize)
        big += "Copyright (C) abcd and more text\n";
    TempTree tree;
    tree.add(ContentItem("big.txt", big + "Copyright (C) 2026\n"));
    // The lookbehind keeps the pattern from being tried in stretches around the places its hits begin with: the
    // whole text goes through the parts.
    const char* const pattern = "(?<=\\n)copyright \\(c\\) [0-9]{4}";
    const TTextMatchOptions options = regexOptions(pattern, false, false);
    ASSERT_TRUE(options.Regex);
    TTextInFileFinder finder(pattern, "utf8", false, false, options);
    constexpr std::size_t kSegment = 64 * 1024;
    finder.SetRegexSegmentLimits(kSegment, 4 * kTextBlockSize);
    const TextHit hit = finder.Find(tree.path("big.txt"));
    ASSERT_TRUE(hit.Found());
    EXPECT_EQ(hit.Preview.substr(hit.HitStart, hit.HitLength), "Copyright (C) 2026");
    EXPECT_FALSE(finder.LastCutShort());
    EXPECT_GT(finder.LargestRegexTextHeld(), 0u);
    EXPECT_LE(finder.LargestRegexTextHeld(), kSegment + kTextBlockSize + 4096);
}

// A hit begun early that may end anywhere further on keeps its text only up to the cap; past it the file is cut
// short, reported as a file given up on rather than as one without a hit.
TEST(RegexSegments, AnOpenHitPastTheCapCutsTheFileShort)
{
    const std::string open = "b\na" + std::string(3 * kTextBlockSize, 'x');
    TempTree tree;
    tree.add(ContentItem("open.txt", open));
    tree.add(ContentItem("closed.txt", open + "b tail"));
    const TTextMatchOptions options = regexOptions("a.*b", true, false);
    ASSERT_TRUE(options.Regex);
    TTextInFileFinder capped("a.*b", "utf8", false, true, options);
    capped.SetRegexSegmentLimits(64 * 1024, kTextBlockSize);
    TTextInFileFinder roomy("a.*b", "utf8", false, true, options);

    const TextHit cut = capped.Find(tree.path("open.txt"));
    EXPECT_FALSE(cut.Found());
    EXPECT_TRUE(cut.CutShort);
    EXPECT_TRUE(capped.LastCutShort());
    EXPECT_LE(capped.LargestRegexTextHeld(), 2 * kTextBlockSize + 4096);

    const TextHit none = roomy.Find(tree.path("open.txt"));
    EXPECT_FALSE(none.Found());
    EXPECT_FALSE(roomy.LastCutShort());
    const TextHit found = roomy.Find(tree.path("closed.txt"));
    ASSERT_TRUE(found.Found());
    EXPECT_EQ(found.HitLength, open.size() - 1);
}

} // namespace
} // namespace kelvane
