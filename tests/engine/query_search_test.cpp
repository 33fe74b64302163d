// Searches with a query, whole words and the modes of the text to find, through PrepareSearch and the searcher: what
// a record carries, hits across block boundaries and a matcher that sees whole texts (the table of queries runs in
// text_mode_search_test.cpp).

#include "engine/kv_file_searcher.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/text_query.h"
#include "content/whole_text_matcher.h"
#include "query_cases.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FilesFound;
using testing::MakeTextRequest;
using testing::TempTree;

TEST(QuerySearch, TheParserRefusesEveryMalformedQueryWithItsMessage)
{
    for (const testing::RefusedText& c : testing::RefusedQueries()) {
        SCOPED_TRACE(c.text);
        for (const bool caseSensitive : { false, true }) {
            std::string error;
            EXPECT_FALSE(TTextQuery::Parse(c.text, caseSensitive, &error).has_value());
            EXPECT_EQ(error, c.message);
        }
    }
}

TEST(QuerySearch, TheRecordCarriesTheFirstHitOfEachTermThatMustOccur)
{
    TempTree tree { ContentItem("a.txt", "pay the invoice for 2026 now, draft-free; invoice again\n") };
    TKvFileSearcher searcher;
    ASSERT_EQ(
        FilesFound(searcher, MakeTextRequest(tree.root(), "2026 invoice -missing", TTextMode::Query, false, false)),
        std::set<std::string> { "a.txt" });
    const TKvFindElement& record = searcher.Results()[0];
    // The preview is cut around the first term's first hit; both terms' first hits are in it.
    EXPECT_EQ(record.Preview(), "pay the invoice for 2026 now, draft-free; invoice again\n");
    EXPECT_EQ(record.PreviewHitStart(), 20u);
    EXPECT_EQ(record.PreviewHitLength(), 4u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> hits { { 20u, 4u }, { 8u, 7u } };
    EXPECT_EQ(record.PreviewHits(), hits);
}

TEST(QuerySearch, HitsAreShownAsTheFileSpellsThemWhenCaseFoldingChangesLengths)
{
    TempTree tree { ContentItem("a.txt",
        "x Stra\xC3\x9F"
        "e y\n") };
    TKvFileSearcher searcher;
    ASSERT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "STRASSE", TTextMode::Query, false, false)).size(), 1u);
    const TKvFindElement& record = searcher.Results()[0];
    EXPECT_EQ(record.Preview().substr(record.PreviewHitStart(), record.PreviewHitLength()),
        "Stra\xC3\x9F"
        "e");
}

// Files larger than a read block, with what a query looks for lying across the first block's end (524288).
TEST(QuerySearch, TermsPhrasesAndNearAcrossBlockBoundariesAreFound)
{
    constexpr std::size_t kBlock = 524288;
    auto filler = [](std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += "lorem ipsum dolor ";
        text.resize(size);
        return text;
    };
    std::string term = filler(kBlock - 3) + " needle here\n" + filler(20000);
    std::string phrase = filler(kBlock - 6) + "\nalpha\n\n   beta\n" + filler(20000);
    std::string near = filler(kBlock - 40) + " first x x x second " + filler(600000);
    std::string farther = filler(kBlock - 40) + " first x x x x second " + filler(600000);
    std::string utf16Text = filler(kBlock / 2 - 2) + " wanted here";
    // Blanks and line breaks over more than a block between a phrase's words, and a file of little else.
    std::string spread = "spread\n" + std::string(700000, ' ') + "\n\nout\n";
    std::string blank = "lone" + std::string(3000000, ' ') + "word ";
    TempTree tree { ContentItem("term.txt", term), ContentItem("phrase.txt", phrase), ContentItem("near.txt", near),
        ContentItem("farther.txt", farther), ContentItem("utf16.txt", testing::Utf16LeWithMark(utf16Text)),
        ContentItem("spread.txt", spread), ContentItem("blank.txt", blank) };
    TKvFileSearcher searcher;
    searcher.ReadAheadWorkers = 0;
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "needle", TTextMode::Query, false, true)),
        std::set<std::string> { "term.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "\"alpha beta\"", TTextMode::Query, false, false)),
        std::set<std::string> { "phrase.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "first NEAR/3 second", TTextMode::Query, false, false)),
        std::set<std::string> { "near.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "first NEAR/4 second", TTextMode::Query, false, false)),
        (std::set<std::string> { "near.txt", "farther.txt" }));
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "WANTED", TTextMode::Query, false, false)),
        std::set<std::string> { "utf16.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "\"spread out\"", TTextMode::Query, false, false)),
        std::set<std::string> { "spread.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "word lone", TTextMode::Query, false, false)),
        std::set<std::string> { "blank.txt" });
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "lone NEAR/0 word", TTextMode::Query, false, false)),
        std::set<std::string> { "blank.txt" });
    // A negative term after the first block still rules the file out.
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "lorem -second", TTextMode::Query, false, false)),
        (std::set<std::string> { "term.txt", "phrase.txt", "utf16.txt" }));
}

TEST(QuerySearch, WholeWordsApplyToTheLiteralTextToo)
{
    TempTree tree { ContentItem("words.txt", "catalog cat_food concatenate\n"), ContentItem("cat.txt", "a cat, sat\n"),
        ContentItem("two.txt", "the black cat\n") };
    TKvFileSearcher searcher;
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "cat", TTextMode::Text, false, true)),
        (std::set<std::string> { "cat.txt", "two.txt" }));
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "CAT", TTextMode::Text, true, true)),
        std::set<std::string> {});
    // The literal text keeps its blanks: two of them are not one.
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "black  cat", TTextMode::Text, false, true)),
        std::set<std::string> {});
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "black cat", TTextMode::Text, false, true)),
        std::set<std::string> { "two.txt" });
    // Without whole words the text search is the one it always was.
    EXPECT_EQ(FilesFound(searcher, MakeTextRequest(tree.root(), "cat", TTextMode::Text, false, false)),
        (std::set<std::string> { "words.txt", "cat.txt", "two.txt" }));
}

TEST(QuerySearch, ARegularExpressionThatCannotBeCompiledIsRefusedBeforeTheSearch)
{
    TempTree tree { ContentItem("a.txt", "a\n") };
    TSearchAdjustments adjustments;
    const TPreparedSearch search
        = PrepareSearch(MakeTextRequest(tree.root(), "(a", TTextMode::Regex, false, false), &adjustments);
    EXPECT_FALSE(search.TextSearch);
    EXPECT_FALSE(adjustments.TextError.empty());
}

// A stand-in for the regular-expression engine: it matches the first "hit" of a text and gives up on a text that
// holds "slow", and it sees each file's whole text decoded.
class FakeMatcher : public TWholeTextMatcher {
public:
    TWholeTextMatch Match(std::string_view text) override
    {
        TWholeTextMatch match;
        if (text.find("slow") != std::string_view::npos) {
            match.CutShort = true;
            return match;
        }
        const std::size_t at = text.find("hit");
        match.Matched = at != std::string_view::npos;
        match.Offset = match.Matched ? at : 0;
        match.Length = match.Matched ? 3 : 0;
        return match;
    }
};

class FakeSource : public TWholeTextMatcherSource {
public:
    std::unique_ptr<TWholeTextMatcher> NewMatcher() const override { return std::make_unique<FakeMatcher>(); }
};

TEST(QuerySearch, AWholeTextMatcherSeesEachFileDecodedAndItsGivingUpIsCounted)
{
    constexpr std::size_t kBlock = 524288;
    TempTree tree { ContentItem("plain.txt", "a hit here\n"), ContentItem("miss.txt", "nothing\n"),
        ContentItem("slow1.txt", "slow, and a hit\n"), ContentItem("slow2.txt", "slow\n"),
        ContentItem("utf16.txt", testing::Utf16LeWithMark(std::string(kBlock, 'x') + " the hit")) };
    for (const int workers : { 0, 4 }) {
        SCOPED_TRACE(workers);
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        TPreparedSearch search = PrepareSearch(MakeTextRequest(tree.root(), "hit", TTextMode::Text, false, false));
        search.Match.Mode = TTextMode::Regex;
        search.Match.Regex = std::make_shared<const FakeSource>();
        searcher.RunWalk(search);
        std::set<std::string> names;
        for (const TKvFindElement* record : searcher.Results().Items())
            names.insert(std::string(record->FileName()));
        EXPECT_EQ(names, (std::set<std::string> { "plain.txt", "utf16.txt" }));
        EXPECT_EQ(searcher.CutShortCount(), 2u);
        const auto byPath = testing::ResultsByPath(searcher, tree.root());
        const TKvFindElement& plain = *byPath.at("plain.txt");
        EXPECT_EQ(plain.Preview(), "a hit here\n");
        EXPECT_EQ(plain.PreviewHitStart(), 2u);
        EXPECT_EQ(plain.PreviewHitLength(), 3u);
        // The UTF-16 file, across its first block's end: 50 characters before the hit, which ends the text.
        const TKvFindElement& wide = *byPath.at("utf16.txt");
        EXPECT_EQ(wide.Preview(), std::string(45, 'x') + " the hit");
        searcher.ClearResults();
        EXPECT_EQ(searcher.CutShortCount(), 0u);
    }
}

} // namespace
} // namespace kelvane
