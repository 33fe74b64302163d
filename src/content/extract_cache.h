#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "content/extract_client.h"

struct sqlite3;
struct stat;

namespace kelvane {

/// What tells one version of a file from another: a file whose key differs in any field is extracted again.
struct ExtractCacheKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    friend bool operator==(const ExtractCacheKey&, const ExtractCacheKey&) = default;
};

/// The key of the file whose status is `st` (from fstat of the descriptor that is extracted).
ExtractCacheKey ExtractCacheKeyOf(const struct stat& st);

/// `result` as the plain bytes the cache keeps (before compression): the outcome and reason, then each part's
/// member name, status, reason and text.
std::string SerializeExtractResult(const ExtractResult& result);

/// Reads bytes written by SerializeExtractResult into `result`. False (and `result` cleared) for anything else:
/// a length past the end, an unknown status or version, bytes after the last part.
bool ParseExtractResult(std::string_view bytes, ExtractResult& result);

/// The longest text a stored value may unpack to (bigger than any result the helper's output limit lets through).
inline constexpr std::uint64_t kMaxCacheValueBytes = std::uint64_t { 1 } << 30;

/// SerializeExtractResult, compressed (zlib deflate) behind the length it unpacks to.
std::string EncodeCacheValue(const ExtractResult& result);

/// Unpacks and reads a value written by EncodeCacheValue. False (and `result` cleared) for a damaged value: a
/// stream that does not unpack to exactly the length it claims, or that length over `maxBytes`, or bytes that
/// ParseExtractResult refuses. Memory used is bounded by what the stream really unpacks to.
bool DecodeCacheValue(std::string_view value, ExtractResult& result, std::uint64_t maxBytes = kMaxCacheValueBytes);

/// What the cache holds.
struct ExtractCacheStatus {
    std::uint64_t entries = 0;
    /// The stored values' bytes (compressed), as the cap counts them.
    std::uint64_t bytes = 0;
    /// The database's files on disk (with its write-ahead log).
    std::uint64_t fileBytes = 0;
};

/// How the cache behaves; the defaults suit a search.
struct ExtractCacheOptions {
    /// The most the stored values may take together; the least recently used go first when it is passed.
    std::uint64_t capBytes = std::uint64_t { 1 } << 30;
    /// How long a call waits for another process that holds the database before it goes on without the cache.
    std::chrono::milliseconds busyTimeout { 200 };
    /// After the database was found busy, how long the cache is left alone before it is tried again.
    std::chrono::milliseconds retryAfter { 10000 };
};

/// The text that extraction gave for files, or why a file could not be read, kept in an SQLite database in a folder
/// of the user's cache so that a second search need not extract again. Every failure of the cache is a miss: a
/// damaged database is deleted and made again, a busy one (another process writing) is passed by, and neither is
/// ever a reason to fail a search. Thread-safe: workers may look up and store at once. Lookups read through
/// connections of their own, one per thread at a time (write-ahead logging lets readers run beside each other and
/// beside the writer), and only the stores take turns on the writing connection; the last-used times that lookups
/// find wait in memory and are written together, with a store or when the cache closes.
class ExtractCache {
public:
    /// The cache in `folder` (made 0700 with the database 0600 when something is first looked up or stored).
    explicit ExtractCache(std::string folder, ExtractCacheOptions options = {});
    /// Writes the pending last-used times and closes the database. Only an instance that stored something folds
    /// the write-ahead log into the file on closing: a search that only looked up leaves the log to the next one
    /// rather than wait for the disk.
    ~ExtractCache();
    ExtractCache(const ExtractCache&) = delete;
    ExtractCache& operator=(const ExtractCache&) = delete;

    /// The stored result of the file of `key`, or nothing when none is stored, the stored one is of another
    /// version of the file (any field of the key differs), its value is damaged, or the cache cannot be used.
    std::optional<ExtractResult> Lookup(const ExtractCacheKey& key);

    /// Keeps `result` for `key`, replacing what was kept for the same device and inode; then, when the values
    /// take more than the cap, removes the least recently used in one batch down to 90% of it. False when it was
    /// not kept (the cache busy, unusable or full with this value alone); the search goes on either way.
    bool Store(const ExtractCacheKey& key, const ExtractResult& result);

    /// Entries and bytes held; zeros when there is no cache. Never creates the database.
    ExtractCacheStatus Status();

    /// Deletes the database and its log; false when one of its files could not be removed.
    bool Forget();

    /// The database's path.
    const std::string& Path() const { return m_path; }
    /// The database's file name in its folder.
    static constexpr const char* kFileName = "extracted-text.sqlite";

private:
    struct Reader;
    struct Touch {
        std::int64_t row = 0;
        std::int64_t used = 0;
        unsigned generation = 0;
    };

    bool resting() const;
    bool ready();
    bool open(bool create);
    void close();
    bool rebuild();
    bool failed(int code);
    void readerFailed(int code);
    bool flushTouches();
    bool evict();
    bool knowEstimate();
    std::int64_t nextUse();
    void touch(std::int64_t row, unsigned generation);
    void drop(std::int64_t row);
    std::unique_ptr<Reader> takeReader(int& code);
    void giveBack(std::unique_ptr<Reader> reader);

    std::string m_folder;
    std::string m_path;
    ExtractCacheOptions m_options;

    // The writing connection and what goes with it; taken before m_rebuildLock, never while holding it.
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_estimateKnown = false;
    std::uint64_t m_estimatedBytes = 0;
    bool m_stored = false;
    // True while m_db is open: the database exists and was found sound, so that readers may open it too.
    std::atomic<bool> m_writerOpen { false };
    // Steady-clock nanoseconds before which the cache is left alone (another process held it).
    std::atomic<std::int64_t> m_busyUntil { 0 };

    // Lookups hold it shared; a rebuild holds it alone, so that no reader opens the files it removes or a new
    // database's log beside the old file, and then closes the readers of the old database.
    std::shared_mutex m_rebuildLock;
    std::atomic<unsigned> m_generation { 0 };
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Reader>> m_idleReaders;

    // The pending last-used times and the last one given (nextUse is called with it held).
    std::mutex m_touchMutex;
    std::int64_t m_lastUse = 0;
    std::vector<Touch> m_touches;
};

} // namespace kelvane
