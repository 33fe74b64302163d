// The tables of every text mode through PrepareSearch and the searcher: the files each text finds with and without
// workers, and the texts refused before any search.

#include "engine/kv_file_searcher.h"

#include <string>

#include <gtest/gtest.h>

#include "search_helpers.h"
#include "temp_tree.h"
#include "text_mode_tables.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;
using testing::TextModeTable;

class TextModeSearch : public ::testing::TestWithParam<TextModeTable> { };

TEST_P(TextModeSearch, EveryTextOfTheTableFindsItsFilesWithAndWithoutWorkers)
{
    const TextModeTable& mode = GetParam();
    TempTree tree;
    mode.addTree(tree);
    for (const int workers : { 0, 4 }) {
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        for (const testing::TextCase& c : mode.cases()) {
            SCOPED_TRACE(testing::CaseTrace(c) + " workers " + std::to_string(workers));
            EXPECT_EQ(testing::FilesFound(searcher,
                          testing::MakeTextRequest(tree.root(), c.text, mode.mode, c.caseSensitive, c.wholeWords)),
                c.files);
            EXPECT_EQ(searcher.CutShortCount(), 0u);
        }
    }
}

TEST_P(TextModeSearch, MalformedTextsAreRefusedWithTheirMessageAndSwitchTheTextSearchOff)
{
    const TextModeTable& mode = GetParam();
    TempTree tree { ContentItem("a.txt", "(a [a x) a b\n") };
    for (const testing::RefusedText& c : mode.refused()) {
        for (const bool wholeWords : { false, true }) {
            SCOPED_TRACE(std::string(c.text) + (wholeWords ? " (words)" : ""));
            TSearchAdjustments adjustments;
            const TPreparedSearch search = PrepareSearch(
                testing::MakeTextRequest(tree.root(), c.text, mode.mode, false, wholeWords), &adjustments);
            EXPECT_FALSE(search.TextSearch);
            if (std::string(c.text).find_first_not_of(' ') == std::string::npos) {
                // A blank text switches the text search off as in every mode, without a message of the mode's.
                EXPECT_TRUE(adjustments.TextSearchSwitchedOff);
                continue;
            }
            EXPECT_EQ(adjustments.TextError, c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TextModeSearch, ::testing::ValuesIn(testing::TextModeTables()), testing::TextModeName());

} // namespace
} // namespace kelvane
