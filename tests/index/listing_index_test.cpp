#include "index/listing_index.h"

#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct Folder {
    std::string path;
    TIndexedFolderStamp stamp;
    std::vector<std::pair<std::string, unsigned char>> entries;
};

std::vector<Folder> sampleTree()
{
    std::vector<Folder> folders;
    folders.push_back(
        { "", { 1, 2, 1000, 2000, true }, { { "a", DT_DIR }, { "b.txt", DT_REG }, { "b.txt2", DT_LNK } } });
    folders.push_back({ "a", { 1, 3, -5, 7, false }, {} });
    Folder big { "a/deep/er", { ~0ULL, 99, 1, 2, true }, {} };
    for (int i = 0; i < 3000; ++i)
        big.entries.push_back({ "file-" + std::to_string(100000 + i) + (i % 7 == 0 ? std::string(200, 'x') : ""),
            static_cast<unsigned char>(i % 3 == 0 ? DT_DIR : DT_REG) });
    big.entries.push_back({ "\xff\xfe not utf-8", DT_UNKNOWN });
    folders.push_back(big);
    return folders;
}

std::string imageOf(const std::vector<Folder>& folders)
{
    TListingIndexBuilder builder("/root of/tree/", 123456789);
    for (const Folder& folder : folders) {
        builder.BeginFolder(folder.path, folder.stamp);
        for (const auto& [name, type] : folder.entries)
            builder.AddEntry(name, type);
        builder.EndFolder();
    }
    return builder.Finish();
}

void expectHolds(const TListingIndexView& view, const std::vector<Folder>& folders)
{
    ASSERT_EQ(view.FolderCount(), folders.size());
    for (const Folder& folder : folders) {
        TIndexedFolderStamp stamp;
        std::vector<TIndexedEntry> entries;
        std::string names;
        ASSERT_TRUE(view.Read(folder.path, stamp, entries, names)) << folder.path;
        EXPECT_EQ(stamp.Device, folder.stamp.Device);
        EXPECT_EQ(stamp.Inode, folder.stamp.Inode);
        EXPECT_EQ(stamp.ModifiedNs, folder.stamp.ModifiedNs);
        EXPECT_EQ(stamp.ChangedNs, folder.stamp.ChangedNs);
        EXPECT_EQ(stamp.Settled, folder.stamp.Settled);
        ASSERT_EQ(entries.size(), folder.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Name, folder.entries[i].first);
            EXPECT_EQ(entries[i].Type, folder.entries[i].second);
            // Each name is NUL-terminated in place, for the system calls.
            EXPECT_EQ(entries[i].Name.data()[entries[i].Name.size()], '\0');
        }
    }
}

TEST(ListingIndexImage, ReadsBackEveryFolderAsRecorded)
{
    const auto folders = sampleTree();
    const std::string image = imageOf(folders);
    TListingIndexView view;
    ASSERT_TRUE(view.Open(image.data(), image.size()));
    EXPECT_EQ(view.Root(), "/root of/tree/");
    EXPECT_EQ(view.RecordedAtNs(), 123456789);
    EXPECT_EQ(view.EntryCount(), 3u + 3001u);
    expectHolds(view, folders);
    TIndexedFolderStamp stamp;
    std::vector<TIndexedEntry> entries;
    std::string names;
    EXPECT_FALSE(view.Read("b.txt", stamp, entries, names));
    EXPECT_FALSE(view.Read("a/deep", stamp, entries, names));
}

TEST(ListingIndexImage, LaterRecordOfAFolderReplacesTheEarlierAndAbandonedOnesAreLeftOut)
{
    TListingIndexBuilder builder("/t/", 1);
    builder.BeginFolder("x", { 1, 1, 1, 1, true });
    builder.AddEntry("old", DT_REG);
    builder.EndFolder();
    builder.BeginFolder("half", { 1, 2, 1, 1, true });
    builder.AddEntry("partial", DT_REG);
    builder.AbandonFolder();
    builder.BeginFolder("x", { 1, 1, 2, 2, true });
    builder.AddEntry("new", DT_REG);
    builder.EndFolder();
    const std::string image = builder.Finish();
    TListingIndexView view;
    ASSERT_TRUE(view.Open(image.data(), image.size()));
    EXPECT_EQ(view.FolderCount(), 1u);
    EXPECT_EQ(view.EntryCount(), 1u);
    TIndexedFolderStamp stamp;
    std::vector<TIndexedEntry> entries;
    std::string names;
    ASSERT_TRUE(view.Read("x", stamp, entries, names));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "new");
    EXPECT_EQ(stamp.ModifiedNs, 2);
    EXPECT_FALSE(view.Read("half", stamp, entries, names));
}

TEST(ListingIndexImage, NamesOfARealisticFolderTakeFewBytes)
{
    // A generated folder of 200 names like those of a source tree: far below 80 bytes per entry.
    TListingIndexBuilder builder("/t/", 1);
    builder.BeginFolder("src/module", { 1, 1, 1, 1, true });
    for (int i = 0; i < 200; ++i)
        builder.AddEntry("component_" + std::to_string(1000 + i) + "_implementation.cpp", DT_REG);
    builder.EndFolder();
    const std::string image = builder.Finish();
    EXPECT_LT(image.size(), 200u * 80u);
}

TEST(ListingIndexImage, DamagedTruncatedOrForeignImagesAreRefused)
{
    const std::string image = imageOf(sampleTree());
    TListingIndexView view;
    // Cut anywhere: the size in the header no longer fits.
    for (std::size_t size :
        { std::size_t { 0 }, std::size_t { 7 }, std::size_t { 71 }, image.size() / 2, image.size() - 1 })
        EXPECT_FALSE(view.Open(image.data(), size)) << size;
    EXPECT_FALSE(view.Valid());
    std::string longer = image + "x";
    EXPECT_FALSE(view.Open(longer.data(), longer.size()));
    // Foreign: another magic, another version.
    std::string foreign = image;
    foreign[0] = 'Z';
    EXPECT_FALSE(view.Open(foreign.data(), foreign.size()));
    std::string version = image;
    version[8] = 2;
    EXPECT_FALSE(view.Open(version.data(), version.size()));
    std::string text = "just some text file that happened to be here, long enough to hold a header or more";
    EXPECT_FALSE(view.Open(text.data(), text.size()));

    // A byte changed in the header, root or table: the file is refused as a whole. A byte changed in a record:
    // that folder reads as absent, the others as recorded.
    const std::size_t tableEnd = 72 + std::string("/root of/tree/").size() + 3 * 24;
    for (std::size_t at = 0; at < image.size(); at += (at < tableEnd ? 1 : 97)) {
        std::string damaged = image;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        TListingIndexView broken;
        if (!broken.Open(damaged.data(), damaged.size())) {
            continue;
        }
        ASSERT_GE(at, tableEnd) << "damage at " << at << " went unnoticed";
        std::size_t readable = 0;
        for (const std::string_view path : broken.Paths()) {
            TIndexedFolderStamp stamp;
            std::vector<TIndexedEntry> entries;
            std::string names;
            readable += broken.Read(path, stamp, entries, names) ? 1 : 0;
        }
        EXPECT_EQ(readable, 2u) << "damage at " << at;
    }
}

TEST(ListingIndexImage, RecordsWithNamesNoWalkCouldListAreRefused)
{
    // Built by hand, checksums right: a name that would lead out of the folder must never be read.
    for (const std::string& bad :
        { std::string(".."), std::string("."), std::string("a/b"), std::string("a\0b", 3), std::string(256, 'n') }) {
        TListingIndexBuilder builder("/t/", 1);
        builder.BeginFolder("", { 1, 1, 1, 1, true });
        builder.AddEntry("fine", DT_REG);
        builder.AddEntry(bad, DT_DIR);
        builder.EndFolder();
        const std::string image = builder.Finish();
        TListingIndexView view;
        ASSERT_TRUE(view.Open(image.data(), image.size()));
        TIndexedFolderStamp stamp;
        std::vector<TIndexedEntry> entries;
        std::string names;
        EXPECT_FALSE(view.Read("", stamp, entries, names)) << bad;
        EXPECT_TRUE(entries.empty());
    }
}

} // namespace
} // namespace kelvane
