#include "content/file_text_memo.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "content/text_in_file.h"
#include "content/text_query.h"
#include "content/whole_text_matcher.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::LinkItem;
using testing::TempTree;

struct stat statusOf(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

FileTextMemo::Outcome outcome(const std::string& preview, bool pastFirstBlock = false)
{
    FileTextMemo::Outcome kept;
    kept.Hit.Preview = preview;
    kept.PastFirstBlock = pastFirstBlock;
    return kept;
}

// A file counts as the same while its device, inode, size and both times are those it had; a small file is never
// kept.
TEST(FileTextMemo, RecallsAFileOnlyWhileItIsUnchanged)
{
    TempTree tree { ContentItem("large.bin", std::string(FileTextMemo::kMinSize, 'x')),
        ContentItem("small.txt", std::string(FileTextMemo::kMinSize - 1, 'x')) };
    FileTextMemo memo;
    const struct stat large = statusOf(tree.path("large.bin"));
    const struct stat small = statusOf(tree.path("small.txt"));
    memo.Keep(large, outcome("a hit", true));
    memo.Keep(small, outcome("another"));
    ASSERT_TRUE(memo.Recall(large).has_value());
    EXPECT_EQ(memo.Recall(large)->Hit.Preview, "a hit");
    EXPECT_TRUE(memo.Recall(large)->PastFirstBlock);
    EXPECT_FALSE(memo.Recall(small).has_value());

    struct Case {
        const char* change;
        void (*apply)(struct stat&);
    };
    const Case cases[] = {
        { "size", [](struct stat& st) { ++st.st_size; } },
        { "modification time", [](struct stat& st) { ++st.st_mtim.tv_nsec; } },
        { "change time", [](struct stat& st) { ++st.st_ctim.tv_sec; } },
        { "inode", [](struct stat& st) { ++st.st_ino; } },
        { "device", [](struct stat& st) { ++st.st_dev; } },
    };
    for (const Case& c : cases) {
        struct stat changed = large;
        c.apply(changed);
        EXPECT_FALSE(memo.Recall(changed).has_value()) << c.change;
    }
}

// A file whose name leads to the same bytes as one searched before (a link, a hard link) gives what that one gave
// without being read: a file of three blocks asks its caller once whether to read on, not twice, and a caller that
// gives up then still gets no hit. Written to since, it is read again.
TEST(FileTextMemo, AFileMetAgainIsNotReadAgain)
{
    const std::size_t blocks = 2 * TextBlockLayout(6).Step + 100;
    std::string body(blocks, 'x');
    body.replace(body.size() - 50, 6, "needle");
    TempTree tree { ContentItem("lib.so.1.2", body), LinkItem("lib.so", "lib.so.1.2") };
    ASSERT_EQ(::link(tree.path("lib.so.1.2").c_str(), tree.path("hard.so").c_str()), 0);
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    TTextMatchOptions options;
    options.SameFiles = std::make_shared<FileTextMemo>();
    TTextInFileFinder first("needle", "utf8", false, true, options);
    TTextInFileFinder second("needle", "utf8", false, true, options);
    int asked = 0;
    const auto readOn = [&asked] {
        ++asked;
        return true;
    };
    const TextHit read = first.Find(folder, "lib.so", true, {}, readOn);
    ASSERT_TRUE(read.Found());
    EXPECT_EQ(asked, 2);

    struct Case {
        const char* name;
        bool followLink;
        bool readOn;
    };
    const Case cases[] = { { "lib.so.1.2", false, true }, { "hard.so", false, true }, { "lib.so", true, false } };
    for (const Case& c : cases) {
        asked = 0;
        const TextHit again = second.Find(folder, c.name, c.followLink, {}, [&] {
            ++asked;
            return c.readOn;
        });
        EXPECT_EQ(asked, 1) << c.name;
        EXPECT_EQ(again.Preview, c.readOn ? read.Preview : "") << c.name;
        EXPECT_EQ(again.HitStart, c.readOn ? read.HitStart : 0u) << c.name;
    }

    // Rewritten in place with the text moved: another size, and read anew under any of its names.
    body.replace(body.size() - 50, 6, "xxxxxx");
    body += "needle";
    {
        std::ofstream rewrite(tree.path("lib.so.1.2"), std::ios::binary | std::ios::trunc);
        rewrite << body;
    }
    asked = 0;
    const TextHit moved = second.Find(folder, "hard.so", false, {}, readOn);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(moved.Found());
    EXPECT_NE(moved.Preview, read.Preview);
    ::close(folder);
}

// A query, whole words and a regular expression read a file met again as little as the literal text does: its
// outcome, a hit, none or a pattern cut short, comes back without a second read, and a file that was given up on
// part way is read again rather than taken as holding nothing.
TEST(FileTextMemo, EveryModeTakesTheOutcomeOfAFileMetAgain)
{
    const std::size_t size = 2 * kTextBlockSize + 100;
    std::string hit(size, 'x');
    hit.replace(size - 60, 17, " order 123456 ok ");
    const std::string as(size, 'a');
    TempTree tree { ContentItem("hit.txt", hit), ContentItem("none.txt", std::string(size, 'x')),
        ContentItem("as.txt", as + "b") };
    ASSERT_EQ(::link(tree.path("hit.txt").c_str(), tree.path("hit-again.txt").c_str()), 0);
    ASSERT_EQ(::link(tree.path("none.txt").c_str(), tree.path("none-again.txt").c_str()), 0);
    ASSERT_EQ(::link(tree.path("as.txt").c_str(), tree.path("as-again.txt").c_str()), 0);
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    const auto regex = [](const char* pattern) {
        TTextMatchOptions options;
        options.Mode = TTextMode::Regex;
        std::string error;
        options.Regex = CompileRegexSource(pattern, true, false, &error);
        EXPECT_TRUE(options.Regex) << error;
        return options;
    };
    const auto query = [](const char* text) {
        TTextMatchOptions options;
        options.Mode = TTextMode::Query;
        std::string error;
        std::optional<TTextQuery> parsed = TTextQuery::Parse(text, true, &error);
        EXPECT_TRUE(parsed) << error;
        options.Query = std::make_shared<const TTextQuery>(parsed.value_or(TTextQuery::Literal("?")));
        return options;
    };
    TTextMatchOptions words;
    words.WholeWords = true;
    struct Case {
        const char* what;
        const char* text;
        TTextMatchOptions options;
        const char* file;
        bool found;
        bool cutShort;
    };
    const Case cases[] = {
        { "regex hit", "order \\d{6}", regex("order \\d{6}"), "hit", true, false },
        { "regex without prefixes", "\\d{6} ok", regex("\\d{6} ok"), "hit", true, false },
        { "regex none", "order \\d{6}", regex("order \\d{6}"), "none", false, false },
        { "regex cut short", "(a+)+$", regex("(a+)+$"), "as", false, true },
        { "query hit", "order ok", query("order ok"), "hit", true, false },
        { "query none", "order ok", query("order ok"), "none", false, false },
        { "whole words", "order", words, "hit", true, false },
    };
    for (const Case& c : cases) {
        TTextMatchOptions options = c.options;
        options.SameFiles = std::make_shared<FileTextMemo>();
        TTextInFileFinder first(c.text, "utf8", false, true, options);
        TTextInFileFinder second(c.text, "utf8", false, true, options);
        const TextHit read = first.Find(folder, (std::string(c.file) + ".txt").c_str(), false);
        EXPECT_EQ(read.Found(), c.found) << c.what;
        EXPECT_EQ(first.LastCutShort(), c.cutShort) << c.what;

        // The second name asks once whether to read on (the file went past its first block), and reads nothing.
        int asked = 0;
        const std::string again = std::string(c.file) + "-again.txt";
        const TextHit recalled = second.Find(folder, again.c_str(), false, {}, [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(recalled.Preview, read.Preview) << c.what;
        EXPECT_EQ(recalled.HitStart, read.HitStart) << c.what;
        EXPECT_EQ(recalled.Hits, read.Hits) << c.what;
        EXPECT_EQ(recalled.CutShort, c.cutShort) << c.what;
        EXPECT_EQ(second.LastCutShort(), c.cutShort) << c.what;

        // Given up on after its first block, a file leaves nothing behind: under its other name it is read again,
        // block by block.
        options.SameFiles = std::make_shared<FileTextMemo>();
        TTextInFileFinder third(c.text, "utf8", false, true, options);
        EXPECT_FALSE(third.Find(folder, "none.txt", false, {}, [] { return false; }).Found()) << c.what;
        asked = 0;
        third.Find(folder, "none-again.txt", false, {}, [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(asked, 2) << c.what;
    }
    ::close(folder);
}

} // namespace
} // namespace kelvane
