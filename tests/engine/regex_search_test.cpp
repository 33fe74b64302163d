// Searches with a regular expression through PrepareSearch and the searcher: the files found, the hit a record
// carries, malformed patterns and a pattern that backtracks without end.

#include "engine/kv_file_searcher.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "regex_cases.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

TSearchRequest regexRequest(const std::string& base, const std::string& pattern, bool caseSensitive, bool wholeWords)
{
    TSearchRequest request = testing::MakeRequest(base);
    request.TextSearch = true;
    request.TextToFind = pattern;
    request.TextMode = TTextMode::Regex;
    request.CaseSensitive = caseSensitive;
    request.WholeWords = wholeWords;
    return request;
}

std::set<std::string> filesFound(TKvFileSearcher& searcher, const TSearchRequest& request)
{
    TSearchAdjustments adjustments;
    const TPreparedSearch search = PrepareSearch(request, &adjustments);
    EXPECT_EQ(adjustments.TextError, "") << request.TextToFind;
    searcher.ClearResults();
    searcher.RunWalk(search);
    std::set<std::string> names;
    for (const TKvFindElement* record : searcher.Results().Items())
        names.insert(std::string(record->FileName()));
    return names;
}

TEST(RegexSearch, EveryPatternOfTheTableFindsItsFilesWithAndWithoutWorkers)
{
    TempTree tree;
    testing::AddRegexTree(tree);
    for (const int workers : { 0, 4 }) {
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        for (const testing::RegexCase& c : testing::RegexCases()) {
            SCOPED_TRACE(std::string(c.pattern) + (c.caseSensitive ? " (case)" : "") + (c.wholeWords ? " (words)" : "")
                + " workers " + std::to_string(workers));
            EXPECT_EQ(
                filesFound(searcher, regexRequest(tree.root(), c.pattern, c.caseSensitive, c.wholeWords)), c.files);
            EXPECT_EQ(searcher.CutShortCount(), 0u);
        }
    }
}

TEST(RegexSearch, MalformedPatternsAreRefusedWithPcreMessageAndNothingIsSearched)
{
    TempTree tree { ContentItem("a.txt", "(a [a x)\n") };
    for (const testing::RefusedRegex& c : testing::RefusedRegexes()) {
        SCOPED_TRACE(c.pattern);
        for (const bool wholeWords : { false, true }) {
            TSearchAdjustments adjustments;
            const TPreparedSearch search
                = PrepareSearch(regexRequest(tree.root(), c.pattern, false, wholeWords), &adjustments);
            EXPECT_EQ(adjustments.TextError, c.message);
            EXPECT_FALSE(search.TextSearch);
        }
    }
}

TEST(RegexSearch, TheRecordCarriesTheFirstMatchAndThePreviewAroundIt)
{
    const std::string before(80, 'x');
    TempTree tree { ContentItem("a.txt", before + "\norder 123456 and order 654321\nlast line\n"),
        ContentItem("b.txt", testing::Utf16LeWithMark("see order 777777 here\n")) };
    for (const int workers : { 0, 4 }) {
        SCOPED_TRACE(workers);
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        ASSERT_EQ(filesFound(searcher, regexRequest(tree.root(), "ORDER \\d+\\nlast|order \\d{6}", false, false)),
            (std::set<std::string> { "a.txt", "b.txt" }));
        const auto byPath = testing::ResultsByPath(searcher, tree.root());
        // 50 characters before the hit (the line break among them), the hit and 50 after it.
        const TKvFindElement& a = *byPath.at("a.txt");
        EXPECT_EQ(a.Preview(), std::string(49, 'x') + "\norder 123456 and order 654321\nlast line\n");
        EXPECT_EQ(a.Preview().substr(a.PreviewHitStart(), a.PreviewHitLength()), "order 123456");
        EXPECT_EQ(a.PreviewHitStart(), 50u);
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> hits { { 50u, 12u } };
        EXPECT_EQ(a.PreviewHits(), hits);
        const TKvFindElement& b = *byPath.at("b.txt");
        EXPECT_EQ(b.Preview().substr(b.PreviewHitStart(), b.PreviewHitLength()), "order 777777");
    }
}

TEST(RegexSearch, APatternThatBacktracksWithoutEndCostsOnlyItsFile)
{
    // Nothing ends the a's the way "$" wants, so every way of splitting them into groups is tried until the limit.
    TempTree tree { ContentItem("a_slow.txt", std::string(100'000, 'a') + "b"), ContentItem("b_next.txt", "aaa\n"),
        ContentItem("c_none.txt", "bbb\n") };
    for (const int workers : { 0, 4 }) {
        SCOPED_TRACE(workers);
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        EXPECT_EQ(filesFound(searcher, regexRequest(tree.root(), "(a+)+$", false, false)),
            (std::set<std::string> { "b_next.txt" }));
        EXPECT_EQ(searcher.CutShortCount(), 1u);
    }
}

} // namespace
} // namespace kelvane
