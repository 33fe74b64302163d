// The cache of extracted text: what is stored comes back whole for the same version of a file and never for
// another; the cap lets the least recently used go; a damaged database is made again and a busy one passed by;
// workers may store and look up at once; the files are the user's alone.
#include "content/extract_cache.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>

#include "temp_tree.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

ExtractResult sampleResult(const std::string& text)
{
    ExtractResult result;
    result.parts.push_back({ "", text, ExtractStatus::Ok, "" });
    result.parts.push_back({ "docs/inner.zip/notes.txt", "member " + text, ExtractStatus::Ok, "" });
    result.parts.push_back({ "docs/secret.pdf", "", ExtractStatus::Encrypted, "needs a password" });
    return result;
}

ExtractCacheKey sampleKey(std::uint64_t inode)
{
    return { 2049, inode, 1234, 1700000000123456789, 1700000001987654321 };
}

void expectSame(const ExtractResult& got, const ExtractResult& want)
{
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.outputLimit, want.outputLimit);
    ASSERT_EQ(got.parts.size(), want.parts.size());
    for (std::size_t i = 0; i < got.parts.size(); ++i) {
        EXPECT_EQ(got.parts[i].member, want.parts[i].member) << i;
        EXPECT_EQ(got.parts[i].text, want.parts[i].text) << i;
        EXPECT_EQ(got.parts[i].status, want.parts[i].status) << i;
        EXPECT_EQ(got.parts[i].reason, want.parts[i].reason) << i;
    }
}

// Text that deflate cannot make much smaller, so that the cap counts about what is stored.
std::string randomText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>('a' + random() % 26);
    return text;
}

// A value as the cache stores it, from any plain bytes: the length it claims, then the deflated bytes.
std::string packed(std::string_view plain, std::uint64_t claimed)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string body(size, '\0');
    compress(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
        static_cast<uLong>(plain.size()));
    body.resize(size);
    return out + body;
}

TEST(ExtractCacheValue, EncodedResultDecodesToTheSame)
{
    ExtractResult limited = sampleResult(std::string(300000, 'x'));
    limited.status = ExtractStatus::Limit;
    limited.reason = "more than 300000 bytes of text";
    limited.outputLimit = 300000;
    limited.parts[1].status = ExtractStatus::Damaged;
    limited.parts[1].reason = std::string(200, 'r');
    const std::string value = EncodeCacheValue(limited);
    // Repeated text packs far below its length.
    EXPECT_LT(value.size(), 10000u);
    ExtractResult decoded;
    ASSERT_TRUE(DecodeCacheValue(value, decoded));
    expectSame(decoded, limited);
    ExtractResult parsed;
    ASSERT_TRUE(ParseExtractResult(SerializeExtractResult(limited), parsed));
    expectSame(parsed, limited);
}

// Values written before the outcome of a limit was kept (version 1, with no output limit) read as they were.
TEST(ExtractCacheValue, ValuesOfTheFirstVersionStillRead)
{
    struct Case {
        const char* name;
        std::string plain;
        ExtractResult want;
    };
    ExtractResult damaged;
    damaged.status = ExtractStatus::Damaged;
    damaged.reason = "damaged";
    ExtractResult text;
    text.parts.push_back({ "a.txt", "hi", ExtractStatus::Ok, "" });
    const Case cases[] = {
        { "a damaged file", std::string("\x01\x02\x07") + "damaged" + std::string(1, '\0'), damaged },
        { "a member's text", std::string("\x01\x00\x00\x01\x05", 5) + "a.txt" + std::string("\x00\x00\x02", 3) + "hi",
            text },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractResult parsed;
        ASSERT_TRUE(ParseExtractResult(c.plain, parsed));
        expectSame(parsed, c.want);
        ExtractResult decoded;
        ASSERT_TRUE(DecodeCacheValue(packed(c.plain, c.plain.size()), decoded));
        expectSame(decoded, c.want);
    }
}

TEST(ExtractCacheValue, DamagedValuesAreRefusedAndLeaveNothing)
{
    const std::string plain = SerializeExtractResult(sampleResult("some text"));
    const std::string good = packed(plain, plain.size());
    std::string unknownStatus = plain;
    unknownStatus[1] = 9;
    // The reason's length 0 written in two bytes: read as it is, it would not be what writing it gives.
    std::string longNumber = SerializeExtractResult(ExtractResult {});
    longNumber.replace(2, 1, "\x80\x00", 2);
    std::string hugeCount = SerializeExtractResult(ExtractResult {});
    hugeCount.back() = static_cast<char>(0xFF);
    hugeCount += std::string("\xff\xff\xff\x0f", 4);
    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        { "empty", "" },
        { "shorter than its length", good.substr(0, 5) },
        { "claims more than it unpacks to", packed(plain, plain.size() + 1) },
        { "claims less than it unpacks to", packed(plain, plain.size() - 1) },
        { "claims more than any value may hold", packed(plain, kMaxCacheValueBytes + 1) },
        { "stream cut off", good.substr(0, good.size() - 3) },
        { "bytes after the stream", good + "x" },
        { "not deflated", std::string(8, '\0') + "plain text" },
        { "unknown version", packed("\x03" + plain.substr(1), plain.size()) },
        { "a number longer than it needs", packed(longNumber, longNumber.size()) },
        { "unknown status", packed(unknownStatus, unknownStatus.size()) },
        { "bytes after the last part", packed(plain + "z", plain.size() + 1) },
        { "a text longer than what is left", packed(plain.substr(0, plain.size() - 2), plain.size() - 2) },
        { "more parts than bytes can hold", packed(hugeCount, hugeCount.size()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractResult result = sampleResult("left over");
        EXPECT_FALSE(DecodeCacheValue(c.value, result));
        EXPECT_TRUE(result.parts.empty());
        EXPECT_TRUE(result.reason.empty());
    }
    ExtractResult result;
    EXPECT_TRUE(DecodeCacheValue(good, result));
}

TEST(ExtractCacheValue, ClaimedLengthIsNotReservedBeforeItIsSeen)
{
    // A few bytes that claim the largest length allowed: refused after unpacking what little is there.
    const std::string value = packed("tiny", kMaxCacheValueBytes);
    ExtractResult result;
    EXPECT_FALSE(DecodeCacheValue(value, result));
    // A smaller limit refuses a value over it.
    const std::string plain = SerializeExtractResult(sampleResult(std::string(5000, 'q')));
    EXPECT_FALSE(DecodeCacheValue(packed(plain, plain.size()), result, 4096));
    EXPECT_TRUE(DecodeCacheValue(packed(plain, plain.size()), result, plain.size()));
}

class ExtractCacheTest : public ::testing::Test {
protected:
    std::string folder() const { return m_tree.path("cache/kelvane"); }
    std::string database() const { return folder() + "/" + ExtractCache::kFileName; }
    testing::TempTree m_tree;
};

TEST_F(ExtractCacheTest, StoredResultComesBackWholeFromANewConnection)
{
    ExtractResult damaged;
    damaged.status = ExtractStatus::Damaged;
    damaged.reason = "broken cross-reference table";
    damaged.parts.push_back({ "", std::string("half a text with a NUL \0 inside", 31), ExtractStatus::Ok, "" });
    const ExtractResult documents = sampleResult(randomText(100000, 1));
    {
        ExtractCache cache(folder());
        EXPECT_FALSE(cache.Lookup(sampleKey(1)).has_value());
        ASSERT_TRUE(cache.Store(sampleKey(1), documents));
        ASSERT_TRUE(cache.Store(sampleKey(2), damaged));
        ASSERT_TRUE(cache.Store(sampleKey(3), ExtractResult {}));
    }
    ExtractCache again(folder());
    const auto first = again.Lookup(sampleKey(1));
    ASSERT_TRUE(first.has_value());
    expectSame(*first, documents);
    const auto second = again.Lookup(sampleKey(2));
    ASSERT_TRUE(second.has_value());
    expectSame(*second, damaged);
    EXPECT_FALSE(second->readable());
    const auto empty = again.Lookup(sampleKey(3));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->parts.empty());
    const ExtractCacheStatus status = again.Status();
    EXPECT_EQ(status.entries, 3u);
    EXPECT_GT(status.bytes, 0u);
    // Random letters pack to about five eighths; the value is stored compressed.
    EXPECT_LT(status.bytes, 2 * 100000u * 3 / 4);
}

TEST_F(ExtractCacheTest, AnyChangedKeyFieldMissesAndTheNewResultReplacesTheOld)
{
    struct Case {
        const char* field;
        void (*change)(ExtractCacheKey&);
    };
    const Case cases[] = {
        { "device", [](ExtractCacheKey& key) { key.device += 1; } },
        { "inode", [](ExtractCacheKey& key) { key.inode += 1; } },
        { "size", [](ExtractCacheKey& key) { key.size += 1; } },
        { "modification time", [](ExtractCacheKey& key) { key.modifiedNs += 1; } },
        { "change time", [](ExtractCacheKey& key) { key.changedNs += 1; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ExtractCache cache(folder());
        ASSERT_TRUE(cache.Forget());
        const ExtractCacheKey key = sampleKey(7);
        ASSERT_TRUE(cache.Store(key, sampleResult("old")));
        ExtractCacheKey changed = key;
        c.change(changed);
        EXPECT_FALSE(cache.Lookup(changed).has_value());
        ASSERT_TRUE(cache.Store(changed, sampleResult("new")));
        const auto fresh = cache.Lookup(changed);
        ASSERT_TRUE(fresh.has_value());
        EXPECT_EQ(fresh->parts[0].text, "new");
        // Same device and inode: the old version is replaced, not kept beside the new one.
        const bool sameFile = changed.device == key.device && changed.inode == key.inode;
        EXPECT_EQ(cache.Lookup(key).has_value(), !sameFile);
        EXPECT_EQ(cache.Status().entries, sameFile ? 1u : 2u);
    }
}

TEST_F(ExtractCacheTest, KeyOfAFileFollowsItsStatus)
{
    m_tree.add({ "file.txt", 0, {}, {}, {}, "", testing::TreeItem::Kind::Auto, "text" });
    struct stat st { };
    ASSERT_EQ(::stat(m_tree.path("file.txt").c_str(), &st), 0);
    const ExtractCacheKey key = ExtractCacheKeyOf(st);
    EXPECT_EQ(key.device, st.st_dev);
    EXPECT_EQ(key.inode, st.st_ino);
    EXPECT_EQ(key.size, 4u);
    EXPECT_EQ(key.modifiedNs, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    EXPECT_EQ(key.changedNs, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
}

TEST_F(ExtractCacheTest, CapLetsTheLeastRecentlyUsedGoFirst)
{
    // Values of about the same size, and a cap that holds five and a half of them.
    std::vector<ExtractResult> results;
    std::uint64_t largest = 0;
    for (unsigned seed = 0; seed <= 7; ++seed) {
        ExtractResult result;
        result.parts.push_back({ "", randomText(16000, seed), ExtractStatus::Ok, "" });
        largest = std::max<std::uint64_t>(largest, EncodeCacheValue(result).size());
        results.push_back(std::move(result));
    }
    const std::uint64_t cap = 5 * largest + largest / 2;
    ExtractCache cache(folder(), { .capBytes = cap });
    for (std::uint64_t inode = 1; inode <= 5; ++inode)
        ASSERT_TRUE(cache.Store(sampleKey(inode), results[inode]));
    EXPECT_EQ(cache.Status().entries, 5u);
    // 1 and 2 are used again: 3 and 4 are now the least recently used.
    ASSERT_TRUE(cache.Lookup(sampleKey(1)).has_value());
    ASSERT_TRUE(cache.Lookup(sampleKey(2)).has_value());
    ASSERT_TRUE(cache.Store(sampleKey(6), results[6]));
    // Evicted in one batch down to nine tenths of the cap: two go at once, so the next store need not evict.
    EXPECT_EQ(cache.Status().entries, 4u);
    ASSERT_TRUE(cache.Store(sampleKey(7), results[7]));
    const ExtractCacheStatus status = cache.Status();
    EXPECT_EQ(status.entries, 5u);
    EXPECT_LE(status.bytes, cap);
    for (const std::uint64_t kept : { 1, 2, 5, 6, 7 })
        EXPECT_TRUE(cache.Lookup(sampleKey(kept)).has_value()) << kept;
    for (const std::uint64_t gone : { 3, 4 })
        EXPECT_FALSE(cache.Lookup(sampleKey(gone)).has_value()) << gone;
    // A value larger than the whole cap is not kept, and does not empty the cache to make room.
    ExtractResult huge;
    huge.parts.push_back({ "", randomText(static_cast<std::size_t>(cap) * 2, 99), ExtractStatus::Ok, "" });
    EXPECT_FALSE(cache.Store(sampleKey(99), huge));
    EXPECT_EQ(cache.Status().entries, 5u);
}

TEST_F(ExtractCacheTest, DamagedDatabaseIsMadeAgain)
{
    struct Case {
        const char* name;
        void (*damage)(const std::string& path);
    };
    const Case cases[] = {
        { "truncated", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2 + 100); } },
        { "garbage",
            [](const std::string& path) {
                std::ofstream(path, std::ios::binary | std::ios::trunc) << randomText(50000, 5);
            } },
        { "pages overwritten behind a good header",
            [](const std::string& path) {
                std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(4096);
                const std::string noise = randomText(static_cast<std::size_t>(fs::file_size(path)) - 4096, 6);
                file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
            } },
        { "cut below its first page", [](const std::string& path) { fs::resize_file(path, 60); } },
        // Whole pages off its end: the overflow pages of the last value, which no count of the entries reads.
        { "cut by whole pages",
            [](const std::string& path) { fs::resize_file(path, fs::file_size(path) - 4 * 4096); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ExtractCache cache(folder());
            ASSERT_TRUE(cache.Forget());
            for (std::uint64_t inode = 1; inode <= 20; ++inode)
                ASSERT_TRUE(
                    cache.Store(sampleKey(inode), sampleResult(randomText(3000, static_cast<unsigned>(inode)))));
            ASSERT_TRUE(cache.Store(sampleKey(21), sampleResult(randomText(60000, 21))));
        }
        // Closed cleanly: the log is folded into the file and removed.
        ASSERT_FALSE(fs::exists(database() + "-wal") && fs::file_size(database() + "-wal") > 0);
        c.damage(database());
        ExtractCache cache(folder());
        // Found damaged on opening, before any lookup meets a lost page: nothing of it is counted.
        EXPECT_EQ(cache.Status().entries, 0u);
        // Every lookup is a miss or the value stored, never an error or another value.
        for (std::uint64_t inode = 1; inode <= 21; ++inode)
            if (const auto found = cache.Lookup(sampleKey(inode))) {
                EXPECT_EQ(found->parts[0].text, randomText(inode == 21 ? 60000 : 3000, static_cast<unsigned>(inode)));
            }
        ASSERT_TRUE(cache.Store(sampleKey(50), sampleResult("after")));
        const auto after = cache.Lookup(sampleKey(50));
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->parts[0].text, "after");
        ExtractCache reopened(folder());
        EXPECT_TRUE(reopened.Lookup(sampleKey(50)).has_value());
        EXPECT_LE(reopened.Status().entries, 22u);
    }
}

TEST_F(ExtractCacheTest, DamagedValueIsAMissAndDropped)
{
    {
        ExtractCache cache(folder());
        ASSERT_TRUE(cache.Store(sampleKey(1), sampleResult("fine")));
        ASSERT_TRUE(cache.Store(sampleKey(2), sampleResult("spoilt")));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE texts SET value = x'0500000000000000789c' WHERE inode = 2", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    ExtractCache cache(folder());
    EXPECT_FALSE(cache.Lookup(sampleKey(2)).has_value());
    EXPECT_TRUE(cache.Lookup(sampleKey(1)).has_value());
    EXPECT_EQ(cache.Status().entries, 1u);
}

TEST_F(ExtractCacheTest, BusyDatabaseIsPassedByWithoutWaitingLong)
{
    struct Case {
        const char* holder;
        const char* lock;
        // In write-ahead mode a writer does not stop readers; a holder of the exclusive locking mode does.
        bool lookupsMiss;
    };
    const Case cases[] = {
        { "a writer", "BEGIN EXCLUSIVE; INSERT INTO texts VALUES(1, 1, 1, 1, 1, 1, 1, x'00');", false },
        { "an exclusive holder",
            "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO texts VALUES(1, 1, 1, 1, 1, 1, 1, x'00');",
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        {
            ExtractCache cache(folder());
            ASSERT_TRUE(cache.Forget());
            ASSERT_TRUE(cache.Store(sampleKey(1), sampleResult("kept")));
        }
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, c.lock, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
        {
            ExtractCache cache(folder(), { .busyTimeout = std::chrono::milliseconds(50) });
            const auto start = std::chrono::steady_clock::now();
            const auto found = cache.Lookup(sampleKey(1));
            EXPECT_EQ(found.has_value(), !c.lookupsMiss);
            if (found) {
                EXPECT_EQ(found->parts[0].text, "kept");
            }
            EXPECT_FALSE(cache.Store(sampleKey(2), sampleResult("skipped")));
            // Once found busy the cache is left alone: the next stores do not wait again, so a search of many
            // files does not wait at each.
            for (std::uint64_t inode = 3; inode < 100; ++inode)
                EXPECT_FALSE(cache.Store(sampleKey(inode), sampleResult("skipped")));
            // Not a timing of speed: a bound far above the timeouts, which waiting at every file would pass.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        }
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        // The database was left as it was: the holder's work and the skipped stores are absent, the old entry kept.
        ExtractCache cache(folder());
        EXPECT_TRUE(cache.Lookup(sampleKey(1)).has_value());
        EXPECT_FALSE(cache.Lookup(sampleKey(2)).has_value());
        EXPECT_EQ(cache.Status().entries, 1u);
    }
}

TEST_F(ExtractCacheTest, BusyCacheIsTriedAgainAfterItsPause)
{
    {
        ExtractCache cache(folder());
        ASSERT_TRUE(cache.Store(sampleKey(1), sampleResult("kept")));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ExtractCache cache(
        folder(), { .busyTimeout = std::chrono::milliseconds(10), .retryAfter = std::chrono::milliseconds(0) });
    EXPECT_FALSE(cache.Store(sampleKey(2), sampleResult("later")));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(cache.Store(sampleKey(2), sampleResult("later")));
    EXPECT_TRUE(cache.Lookup(sampleKey(2)).has_value());
}

TEST_F(ExtractCacheTest, WorkersStoreAndLookUpAtOnce)
{
    ExtractCache cache(folder());
    constexpr int kWorkers = 6;
    constexpr std::uint64_t kFiles = 40;
    std::atomic<int> wrong { 0 };
    std::atomic<int> failedStores { 0 };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker)
        workers.emplace_back([&, worker] {
            // Every worker stores its own files and reads everybody's: a hit is always the value of that file.
            for (std::uint64_t i = 0; i < kFiles; ++i) {
                const std::uint64_t inode = static_cast<std::uint64_t>(worker) * 1000 + i;
                if (!cache.Store(sampleKey(inode), sampleResult("text of " + std::to_string(inode))))
                    ++failedStores;
                const std::uint64_t other = static_cast<std::uint64_t>((worker + 1) % kWorkers) * 1000 + i;
                if (const auto found = cache.Lookup(sampleKey(other));
                    found && found->parts[0].text != "text of " + std::to_string(other))
                    ++wrong;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failedStores.load(), 0);
    EXPECT_EQ(cache.Status().entries, kWorkers * kFiles);
    for (int worker = 0; worker < kWorkers; ++worker)
        for (std::uint64_t i = 0; i < kFiles; ++i) {
            const std::uint64_t inode = static_cast<std::uint64_t>(worker) * 1000 + i;
            const auto found = cache.Lookup(sampleKey(inode));
            ASSERT_TRUE(found.has_value()) << inode;
            EXPECT_EQ(found->parts[0].text, "text of " + std::to_string(inode));
        }
}

TEST_F(ExtractCacheTest, FilesAndFolderAreTheUsersAlone)
{
    ::umask(022);
    ExtractCache cache(folder());
    // Nothing is made by asking how much is held.
    EXPECT_EQ(cache.Status().entries, 0u);
    EXPECT_FALSE(fs::exists(folder()));
    ASSERT_TRUE(cache.Store(sampleKey(1), sampleResult("private")));
    struct stat st { };
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(m_tree.path("cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const std::string suffix : { "", "-wal", "-shm" }) {
        SCOPED_TRACE(suffix);
        ASSERT_EQ(::stat((database() + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(ExtractCacheTest, ForgetRemovesTheDatabaseAndItsLog)
{
    ExtractCache cache(folder());
    ASSERT_TRUE(cache.Store(sampleKey(1), sampleResult("gone")));
    ASSERT_TRUE(fs::exists(database()));
    EXPECT_TRUE(cache.Forget());
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_FALSE(cache.Lookup(sampleKey(1)).has_value());
    EXPECT_EQ(cache.Status().entries, 0u);
    // Usable again after it.
    EXPECT_TRUE(cache.Store(sampleKey(1), sampleResult("back")));
    EXPECT_TRUE(cache.Lookup(sampleKey(1)).has_value());
}

TEST_F(ExtractCacheTest, NoFolderMeansNoCache)
{
    ExtractCache cache("");
    EXPECT_FALSE(cache.Store(sampleKey(1), sampleResult("nowhere")));
    EXPECT_FALSE(cache.Lookup(sampleKey(1)).has_value());
    EXPECT_EQ(cache.Status().entries, 0u);
    // A file where the folder should be.
    m_tree.add({ "plain", 0, {}, {}, {}, "", testing::TreeItem::Kind::Auto, "x" });
    ExtractCache blocked(m_tree.path("plain/kelvane"));
    EXPECT_FALSE(blocked.Store(sampleKey(1), sampleResult("nowhere")));
    EXPECT_FALSE(blocked.Lookup(sampleKey(1)).has_value());
}

} // namespace
} // namespace kelvane
