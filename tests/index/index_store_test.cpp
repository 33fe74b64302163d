#include "index/index_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class IndexStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kelvane-index-store-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_temp = folder;
        m_folder = m_temp + "/cache/kelvane";
    }
    void TearDown() override { fs::remove_all(m_temp); }

    static std::string image(const std::string& root, int entries)
    {
        TListingIndexBuilder builder(root, 1);
        builder.BeginFolder("", { 1, 2, 3, 4, true });
        for (int i = 0; i < entries; ++i)
            builder.AddEntry("name-" + std::to_string(i), 8);
        builder.EndFolder();
        return builder.Finish();
    }

    // Sets the time the store takes for a tree's last use.
    void usedAt(const std::string& root, long seconds)
    {
        const std::string path = m_folder + "/" + TIndexStore::FileNameFor(root);
        const struct timeval times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }

    std::string m_temp;
    std::string m_folder;
};

TEST_F(IndexStoreTest, SavedTreeIsFoundForItsRootAndTheFoldersBelowIt)
{
    TIndexStore store(m_folder);
    ASSERT_TRUE(store.Save(image("/srv/data/", 10), "/srv/data/"));
    for (const char* path : { "/srv/data/", "/srv/data", "/srv/data/sub/deeper/" }) {
        auto tree = store.OpenTreeFor(path);
        ASSERT_NE(tree, nullptr) << path;
        EXPECT_EQ(tree->View().Root(), "/srv/data/");
    }
    EXPECT_EQ(store.OpenTreeFor("/srv/"), nullptr);
    EXPECT_EQ(store.OpenTreeFor("/srv/database/"), nullptr);
    const auto trees = store.Trees();
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].Entries, 10u);
    EXPECT_EQ(trees[0].Folders, 1u);
    EXPECT_EQ(trees[0].Bytes, fs::file_size(m_folder + "/" + TIndexStore::FileNameFor("/srv/data/")));
}

// A walk writes the image as its head and its records, never held together: the file is the whole image's bytes.
TEST_F(IndexStoreTest, AnImageSavedInTwoPartsIsTheWholeImage)
{
    TListingIndexBuilder builder("/srv/data/", 7);
    for (const char* folder : { "", "sub", "sub/deeper" }) {
        builder.BeginFolder(folder, { 1, 2, 3, 4, true });
        for (int i = 0; i < 300; ++i)
            builder.AddEntry("entry-" + std::to_string(i), i % 2 == 0 ? 8 : 4);
        builder.EndFolder();
    }
    const std::string whole = builder.Finish();
    EXPECT_EQ(builder.FinishHead() + std::string(builder.Records()), whole);
    TIndexStore store(m_folder);
    ASSERT_TRUE(store.Save(builder.FinishHead(), builder.Records(), "/srv/data/"));
    const std::string path = m_folder + "/" + TIndexStore::FileNameFor("/srv/data/");
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, whole);
    auto tree = store.OpenTreeFor("/srv/data/sub/");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->View().FolderCount(), 3u);
    EXPECT_EQ(tree->View().EntryCount(), 900u);
}

TEST_F(IndexStoreTest, FilesAndFolderAreTheUsersAloneAndNoTemporaryIsLeft)
{
    TIndexStore store(m_folder);
    ASSERT_TRUE(store.Save(image("/a/", 1), "/a/"));
    ASSERT_TRUE(store.Save(image("/a/", 2), "/a/"));
    struct stat st { };
    ASSERT_EQ(::stat(m_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        ++files;
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(store.OpenTreeFor("/a/")->View().EntryCount(), 2u);
}

TEST_F(IndexStoreTest, DamagedOrForeignFileReadsAsAbsentAndIsReplacedByTheNextSave)
{
    TIndexStore store(m_folder);
    ASSERT_TRUE(store.Save(image("/a/", 5), "/a/"));
    const std::string path = m_folder + "/" + TIndexStore::FileNameFor("/a/");
    const std::string good = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const std::string& bad :
        { good.substr(0, good.size() - 3), std::string("not an index at all"), std::string(), image("/b/", 5) }) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bad;
        }
        EXPECT_EQ(store.OpenTreeFor("/a/"), nullptr);
        ASSERT_TRUE(store.Save(image("/a/", 6), "/a/"));
        auto tree = store.OpenTreeFor("/a/");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->View().EntryCount(), 6u);
    }
}

TEST_F(IndexStoreTest, CapLetsTheLeastRecentlyUsedTreesGoFirst)
{
    const std::size_t one = image("/t0/", 200).size();
    TIndexStore store(m_folder, 3 * one + one / 2);
    for (int i = 0; i < 3; ++i) {
        const std::string root = "/t" + std::to_string(i) + "/";
        ASSERT_TRUE(store.Save(image(root, 200), root));
        usedAt(root, 1000000 + i);
    }
    // t0 used last of all: t1 is then the oldest.
    usedAt("/t0/", 2000000);
    ASSERT_TRUE(store.Save(image("/t3/", 200), "/t3/"));
    EXPECT_NE(store.OpenTreeFor("/t0/"), nullptr);
    EXPECT_EQ(store.OpenTreeFor("/t1/"), nullptr);
    EXPECT_NE(store.OpenTreeFor("/t2/"), nullptr);
    EXPECT_NE(store.OpenTreeFor("/t3/"), nullptr);
    // t0 is the oldest now; t3, written a moment ago, the newest but for t4.
    usedAt("/t0/", 1000);
    usedAt("/t2/", 3000000);
    ASSERT_TRUE(store.Save(image("/t4/", 200), "/t4/"));
    EXPECT_EQ(store.OpenTreeFor("/t0/"), nullptr);
    EXPECT_NE(store.OpenTreeFor("/t2/"), nullptr);
    EXPECT_NE(store.OpenTreeFor("/t4/"), nullptr);
    // The tree just written stays even when it alone is over the cap.
    TIndexStore tiny(m_folder, 1);
    ASSERT_TRUE(tiny.Save(image("/t5/", 200), "/t5/"));
    EXPECT_NE(tiny.OpenTreeFor("/t5/"), nullptr);
    EXPECT_EQ(tiny.Trees().size(), 1u);
}

TEST_F(IndexStoreTest, TreeOfAnOuterRootReplacesTheTreesBelowItAndForgetRemovesAll)
{
    TIndexStore store(m_folder);
    ASSERT_TRUE(store.Save(image("/a/b/", 1), "/a/b/"));
    ASSERT_TRUE(store.Save(image("/c/", 1), "/c/"));
    ASSERT_TRUE(store.Save(image("/a/", 1), "/a/"));
    EXPECT_EQ(store.OpenTreeFor("/a/b/")->View().Root(), "/a/");
    EXPECT_EQ(store.Trees().size(), 2u);
    ASSERT_TRUE(store.Forget());
    EXPECT_TRUE(store.Trees().empty());
    EXPECT_EQ(store.OpenTreeFor("/c/"), nullptr);
    EXPECT_TRUE(TIndexStore(m_temp + "/nowhere").Forget());
}

TEST(IndexFolder, FollowsTheCacheHomeOrTheHomeFolder)
{
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    const std::string cache = savedCache ? savedCache : "";
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(DefaultIndexFolder(), "/x/cache/kelvane");
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(DefaultIndexFolder(), std::string(home) + "/.cache/kelvane");
    }
    if (savedCache)
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace kelvane
