// The cache's lookups beside its writes: a lookup sees what another connection stored since, the last-used times
// that lookups find outlive the cache that found them, and lookups running while the database is made again give
// a miss or the value stored, never another.
#include "content/extract_cache.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

ExtractResult textResult(const std::string& text)
{
    ExtractResult result;
    result.parts.push_back({ "", text, ExtractStatus::Ok, "" });
    return result;
}

ExtractCacheKey keyOf(std::uint64_t inode) { return { 2049, inode, 4321, 1700000000000000001, 1700000000000000002 }; }

std::string textOf(std::uint64_t inode) { return "the text of file " + std::to_string(inode); }

class ExtractCacheReadersTest : public ::testing::Test {
protected:
    std::string folder() const { return m_tree.path("cache/kelvane"); }
    std::string database() const { return folder() + "/" + ExtractCache::kFileName; }
    testing::TempTree m_tree;
};

TEST_F(ExtractCacheReadersTest, LookupSeesWhatAnotherConnectionStoredSince)
{
    ExtractCache searching(folder());
    ExtractCache other(folder());
    ASSERT_TRUE(other.Store(keyOf(1), textResult("first")));
    // The searching cache's reader is open now, and has read the database once.
    ASSERT_TRUE(searching.Lookup(keyOf(1)).has_value());
    EXPECT_FALSE(searching.Lookup(keyOf(2)).has_value());
    // Another process stores and replaces meanwhile: the same reader sees both at its next lookups.
    ASSERT_TRUE(other.Store(keyOf(2), textResult("second")));
    ASSERT_TRUE(other.Store(keyOf(1), textResult("first, again")));
    const auto second = searching.Lookup(keyOf(2));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->parts[0].text, "second");
    const auto first = searching.Lookup(keyOf(1));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->parts[0].text, "first, again");
}

TEST_F(ExtractCacheReadersTest, LastUsedTimesOfLookupsOutliveTheCacheThatFoundThem)
{
    // Values of one size that deflate cannot shrink much, and a cap that holds five and a half of them.
    const auto value = [](std::uint64_t inode) {
        std::string text(6000, 'a');
        std::uint64_t state = inode * 2654435761u + 1;
        for (char& c : text) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            c = static_cast<char>('a' + (state >> 59));
        }
        return textResult(text);
    };
    const std::uint64_t size = EncodeCacheValue(value(1)).size();
    const ExtractCacheOptions options { .capBytes = 5 * size + size / 2 };
    {
        ExtractCache storing(folder(), options);
        for (std::uint64_t inode = 1; inode <= 5; ++inode)
            ASSERT_TRUE(storing.Store(keyOf(inode), value(inode)));
    }
    {
        // A search that only looks up: its last-used times are written when it ends.
        ExtractCache searching(folder(), options);
        ASSERT_TRUE(searching.Lookup(keyOf(1)).has_value());
        ASSERT_TRUE(searching.Lookup(keyOf(2)).has_value());
    }
    ExtractCache later(folder(), options);
    ASSERT_TRUE(later.Store(keyOf(6), value(6)));
    for (const std::uint64_t kept : { 1, 2, 5, 6 })
        EXPECT_TRUE(later.Lookup(keyOf(kept)).has_value()) << kept;
    for (const std::uint64_t gone : { 3, 4 })
        EXPECT_FALSE(later.Lookup(keyOf(gone)).has_value()) << gone;
}

TEST_F(ExtractCacheReadersTest, LookupsWhileTheDatabaseIsMadeAgainMissOrFindTheValueStored)
{
    ExtractCache cache(folder());
    constexpr int kWorkers = 6;
    constexpr std::uint64_t kFiles = 60;
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::atomic<int> hits { 0 };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker)
        workers.emplace_back([&, worker] {
            for (int round = 0; round < 4; ++round)
                for (std::uint64_t i = 0; i < kFiles; ++i) {
                    const std::uint64_t inode = static_cast<std::uint64_t>(worker) * 1000 + i;
                    cache.Store(keyOf(inode), textResult(textOf(inode)));
                    const std::uint64_t other = static_cast<std::uint64_t>((worker + 1) % kWorkers) * 1000 + i;
                    if (const auto found = cache.Lookup(keyOf(other))) {
                        ++hits;
                        if (found->parts.size() != 1 || found->parts[0].text != textOf(other))
                            ++wrong;
                    }
                }
        });
    // The database goes and is made again under the workers' feet, as a damaged one would be.
    std::thread forgetting([&] {
        for (int i = 0; i < 20 && !done.load(); ++i) {
            EXPECT_TRUE(cache.Forget());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    forgetting.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    // Sound afterwards, in this cache and in a new one.
    ASSERT_TRUE(cache.Store(keyOf(99), textResult(textOf(99))));
    const auto found = cache.Lookup(keyOf(99));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->parts[0].text, textOf(99));
    ExtractCache reopened(folder());
    EXPECT_TRUE(reopened.Lookup(keyOf(99)).has_value());
}

} // namespace
} // namespace kelvane
