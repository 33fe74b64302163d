// Searches with a regular expression through PrepareSearch and the searcher: the hit a record carries and a pattern
// that backtracks without end (the table of patterns and the malformed ones run in text_mode_search_test.cpp).

#include "engine/kv_file_searcher.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "search_helpers.h"
#include "temp_tree.h"
#include "text_cases.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

// A search for `pattern` as a regular expression, letter case ignored, whole words off.
TSearchRequest regexRequest(const std::string& base, const std::string& pattern)
{
    return testing::MakeTextRequest(base, pattern, TTextMode::Regex, false, false);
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
        ASSERT_EQ(testing::FilesFound(searcher, regexRequest(tree.root(), "ORDER \\d+\\nlast|order \\d{6}")),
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
        EXPECT_EQ(testing::FilesFound(searcher, regexRequest(tree.root(), "(a+)+$")),
            (std::set<std::string> { "b_next.txt" }));
        EXPECT_EQ(searcher.CutShortCount(), 1u);
    }
}

} // namespace
} // namespace kelvane
