// The query scan piece by piece, and the finder reading files for a query in every encoding it decodes.

#include "content/query_scan.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "content/text_in_file.h"
#include "content/text_query.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

std::shared_ptr<const TTextQuery> parsed(const char* text, bool caseSensitive = false)
{
    std::string error;
    auto query = TTextQuery::Parse(text, caseSensitive, &error);
    EXPECT_TRUE(query.has_value()) << error;
    return std::make_shared<const TTextQuery>(query.value_or(TTextQuery::Literal("?")));
}

TEST(QueryScan, TheOutcomeIsKnownAsSoonAsThePiecesSoFarDecideIt)
{
    struct Case {
        const char* query;
        const char* first; // the first piece
        bool decidedAfterFirst;
        bool matched; // after a second piece "nothing more\n", the last
    };
    const Case cases[] {
        // Every term that must occur is in: nothing later can change it.
        { "alpha beta", "beta then alpha, and more text after them to leave the margin\n", true, true },
        // A term that must not occur may still come.
        { "alpha -gamma", "alpha, and more text after it to leave the margin behind\n", false, true },
        // ... and once it came, the file is out whatever follows.
        { "alpha -gamma", "gamma here, and more text after it to leave the margin behind\n", true, false },
        { "alpha | beta", "beta here, and more text after it to leave the margin behind\n", true, true },
        { "alpha NEAR/1 beta", "alpha x beta, and more text after them to leave the margin\n", true, true },
        { "alpha NEAR/1 beta", "alpha x y beta, and more text after them to leave the margin\n", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.first);
        TQueryScan scan(parsed(c.query), false, false);
        EXPECT_EQ(scan.Feed(c.first, false), c.decidedAfterFirst);
        if (!c.decidedAfterFirst) {
            EXPECT_TRUE(scan.Feed("nothing more\n", true));
        }
        EXPECT_EQ(scan.Matched(), c.matched);
        // The next file starts afresh.
        scan.Begin();
        EXPECT_TRUE(scan.Feed("", true));
        EXPECT_FALSE(scan.Matched());
    }
}

TEST(QueryScan, ATermCutBetweenPiecesIsFoundAndItsHitShownWhole)
{
    TQueryScan scan(parsed("\"long needle\""), false, false);
    EXPECT_FALSE(scan.Feed("some text before a lo", false));
    EXPECT_FALSE(scan.Feed("ng\n  nee", false));
    EXPECT_TRUE(scan.Feed("dle and after it\n", true));
    ASSERT_TRUE(scan.Matched());
    const TextHit hit = scan.Hit();
    EXPECT_EQ(hit.Preview, "some text before a long\n  needle and after it\n");
    EXPECT_EQ(hit.Preview.substr(hit.HitStart, hit.HitLength), "long\n  needle");
}

// A finder for a query on a system whose own code page is `system`.
TextHit findQuery(const std::string& path, const char* query, const std::string& system = "utf8")
{
    TTextMatchOptions options;
    options.Mode = TTextMode::Query;
    options.Query = parsed(query);
    TTextInFileFinder finder(query, system, false, false, options);
    return finder.Find(path);
}

TEST(QueryScan, FilesAreDecodedBlockByBlockWithCharactersCutAtABlocksEndCarriedOver)
{
    constexpr std::size_t kBlock = 524288;
    // "привет" in code page 1251, in a file of that code page on a system of that code page: decoded all the same.
    const std::string cp1251 = "x \xEF\xF0\xE8\xE2\xE5\xF2 y\n";
    // A UTF-8 "é" (C3 A9) and a code page 932 "日" (93 FA) whose bytes lie on both sides of the first block's end.
    const std::string utf8 = std::string(kBlock - 5, 'a') + " caf\xC3\xA9 end";
    const std::string cp932 = "{%encoding cp932}" + std::string(kBlock - 19, 'a') + " \x93\xFA\x96\x7B end";
    // UTF-16 with a character beyond the first plane whose two halves lie in two blocks.
    std::string utf16 = "\xFF\xFE";
    for (std::size_t k = 0; k < kBlock / 2 - 3; ++k)
        utf16 += std::string("a\0", 2);
    utf16 += std::string(" \0", 2) + std::string("\x3D\xD8\x00\xDE", 4) + std::string(" \0e\0n\0d\0", 8); // U+1F600
    ASSERT_EQ(utf16.substr(kBlock - 2, 2), "\x3D\xD8");
    ASSERT_EQ(utf8.substr(kBlock - 1, 1), "\xC3");
    ASSERT_EQ(cp932.substr(kBlock - 1, 1), "\x93");
    TempTree tree { ContentItem("cp1251.txt", cp1251), ContentItem("utf8.txt", utf8), ContentItem("cp932.txt", cp932),
        ContentItem("utf16.txt", utf16) };
    EXPECT_EQ(findQuery(tree.path("cp1251.txt"), "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 y", "cp1251").Preview,
        "x \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 y\n");
    EXPECT_TRUE(findQuery(tree.path("utf8.txt"), "CAF\xC3\x89 end").Found());
    EXPECT_TRUE(findQuery(tree.path("cp932.txt"), "\xE6\x97\xA5\xE6\x9C\xAC end").Found());
    EXPECT_TRUE(findQuery(tree.path("utf16.txt"), "\"\xF0\x9F\x98\x80 end\"").Found());
    // What is not there is not found.
    EXPECT_FALSE(findQuery(tree.path("utf8.txt"), "cafe").Found());
}

} // namespace
} // namespace kelvane
