#include "content/file_text_memo.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "content/text_in_file.h"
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

} // namespace
} // namespace kelvane
