// The command line's listing index: kept where the user's cache is, shown by --index-status, deleted by
// --forget-index, and left alone by --no-index; a search that takes folders from it lists what a walk lists.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "content/extract_cache.h"
#include "temp_tree.h"

namespace kelvane::cli_test {
namespace {

namespace fs = std::filesystem;

class CliIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tree.add(file("a/one.txt"));
        m_tree.add(file("a/b/two.log"));
        m_tree.add(file("three.txt"));
    }

    static testing::TreeItem file(const std::string& path)
    {
        testing::TreeItem item;
        item.path = path;
        item.size = 3;
        return item;
    }

    testing::ChildResult run(const std::vector<std::string>& args)
    {
        return runCli(args, { { "XDG_CACHE_HOME", m_cache.root() } });
    }

    std::string indexFolder() const { return m_cache.root() + "/kelvane"; }

    testing::TempTree m_tree;
    testing::TempTree m_cache;
};

TEST_F(CliIndex, SearchKeepsTheTreeAndStatusShowsIt)
{
    const auto first = run({ "-q", "--paths", m_tree.root() });
    ASSERT_EQ(first.exitCode, 0) << first.err;
    struct stat st { };
    ASSERT_EQ(::stat(indexFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto status = run({ "--index-status" });
    ASSERT_EQ(status.exitCode, 0) << status.err;
    // The root, "a" and "a/b"; five entries in all.
    EXPECT_NE(status.out.find("3 folders\t5 entries\t"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(m_tree.root() + "/\n"), std::string::npos) << status.out;
    const auto again = run({ "-q", "--paths", m_tree.root() });
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.exitCode, 0);
}

TEST_F(CliIndex, NoIndexKeepsNothingAndForgetDeletesWhatWasKept)
{
    const auto plain = run({ "-q", "--no-index", "--paths", m_tree.root() });
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_FALSE(fs::exists(indexFolder()) && !fs::is_empty(indexFolder()));
    ASSERT_EQ(run({ "-q", "--paths", m_tree.root() }).exitCode, 0);
    ASSERT_FALSE(fs::is_empty(indexFolder()));
    const auto forget = run({ "--forget-index" });
    EXPECT_EQ(forget.exitCode, 0) << forget.err;
    EXPECT_TRUE(fs::is_empty(indexFolder()));
    const auto status = run({ "--index-status" });
    EXPECT_EQ(status.out.find(m_tree.root()), std::string::npos) << status.out;
}

TEST_F(CliIndex, StatusCountsTheTextCacheAndForgetDeletesIt)
{
    const auto none = run({ "--index-status" });
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("Text cache: " + indexFolder() + "/" + ExtractCache::kFileName + "\n0 entries\t0 bytes\n"),
        std::string::npos)
        << none.out;
    // Asking does not make the cache.
    EXPECT_FALSE(fs::exists(indexFolder() + "/" + ExtractCache::kFileName));
    {
        ExtractCache cache(indexFolder());
        ExtractResult result;
        result.parts.push_back({ "", "kept text", ExtractStatus::Ok, "" });
        ASSERT_TRUE(cache.Store({ 1, 2, 3, 4, 5 }, result));
        ASSERT_TRUE(cache.Store({ 1, 3, 3, 4, 5 }, result));
    }
    const auto two = run({ "--index-status" });
    ASSERT_EQ(two.exitCode, 0) << two.err;
    EXPECT_NE(two.out.find("\n2 entries\t"), std::string::npos) << two.out;
    const auto forget = run({ "--forget-index" });
    EXPECT_EQ(forget.exitCode, 0) << forget.err;
    EXPECT_TRUE(fs::is_empty(indexFolder()));
}

// A folder named untrusted (here one below the tree, naming the whole mount the tree lies on) has every folder of
// its mount listed on every search and none kept; named no more, the tree is kept again. Empty lists and names that
// lead nowhere change nothing.
TEST_F(CliIndex, FoldersOnAnUntrustedMountAreListedEveryTimeAndNeverKept)
{
    const auto plain = run({ "-q", "--no-index", "--paths", m_tree.root() });
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::vector<std::string> untrusted { "-q", "--paths", "--untrusted-mounts",
        " " + m_tree.path("a/b") + " ;" + m_tree.path("gone"), "--untrusted-mounts=", m_tree.root() };
    for (int search = 0; search < 2; ++search) {
        const auto listed = run(untrusted);
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, plain.out);
        EXPECT_EQ(listed.err, "");
    }
    EXPECT_TRUE(!fs::exists(indexFolder()) || fs::is_empty(indexFolder()));
    EXPECT_EQ(run({ "--index-status" }).out.find(m_tree.root()), std::string::npos);

    // Named no more: the tree is kept.
    ASSERT_EQ(run({ "-q", "--paths", "--untrusted-mounts", m_tree.path("gone"), m_tree.root() }).out, plain.out);
    EXPECT_NE(run({ "--index-status" }).out.find("\t" + m_tree.root() + "/\n"), std::string::npos);
}

TEST_F(CliIndex, StatusSaysWhatEachUntrustedFolderStandsFor)
{
    const auto status = run({ "--untrusted-mounts", m_tree.path("a") + ";" + m_tree.path("gone"), "--untrusted-mounts",
        m_tree.path("three.txt"), "--index-status" });
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const std::string found = "\nUntrusted mount: " + m_tree.path("a") + "\tmount /";
    const std::size_t at = status.out.find(found);
    ASSERT_NE(at, std::string::npos) << status.out;
    // The mount point the folder lies on, then the other two names in order, before the text cache.
    const std::size_t end = status.out.find('\n', at + 1);
    const std::string point = status.out.substr(at + found.size() - 1, end - (at + found.size() - 1));
    EXPECT_TRUE(m_tree.root().starts_with(point)) << point;
    EXPECT_EQ(status.out.substr(end + 1, status.out.find("Text cache: ") - end - 1),
        "Untrusted mount: " + m_tree.path("gone") + "\tnot found\nUntrusted mount: " + m_tree.path("three.txt")
            + "\tnot a folder\n");
    // Without the option, no such line.
    EXPECT_EQ(run({ "--index-status" }).out.find("Untrusted mount"), std::string::npos);
}

} // namespace
} // namespace kelvane::cli_test
