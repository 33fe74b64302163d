#include "content/extract_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cache_folder.h"
#include "base/unique_fd.h"

namespace kelvane {

namespace {

constexpr int kSchemaVersion = 1;
// Last-used times found by lookups wait in memory until a store, the cache's end or this many: a bound on the
// memory they take, not a batch worth tuning (each write of them is a transaction of its own).
constexpr std::size_t kMaxPendingTouches = 4096;
constexpr const char* kSelectSql
    = "SELECT rowid, size, modified, changed, value FROM texts WHERE device = ?1 AND inode = ?2";

// A prepared statement, finalised when it goes; every value reaches the database as a bound parameter.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_code == SQLITE_OK; }
    int code() const { return m_code; }
    Statement& bind(int index, std::int64_t value)
    {
        if (m_code == SQLITE_OK)
            m_code = sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view blob)
    {
        if (m_code == SQLITE_OK)
            m_code = sqlite3_bind_blob64(
                m_statement, index, blob.data(), static_cast<sqlite3_uint64>(blob.size()), SQLITE_STATIC);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or the error.
    int step()
    {
        if (m_code != SQLITE_OK)
            return m_code;
        const int code = sqlite3_step(m_statement);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            m_code = code;
        return code;
    }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_code = SQLITE_OK;
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string_view blob(int column) const
    {
        const void* data = sqlite3_column_blob(m_statement, column);
        const int size = sqlite3_column_bytes(m_statement, column);
        return data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data), size);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_code = SQLITE_OK;
};

std::int64_t asColumn(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The result code without its extended part (SQLITE_BUSY_SNAPSHOT is SQLITE_BUSY).
int primary(int code) { return code & 0xFF; }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::uint64_t fileSize(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

// A connection that only looks values up, with its query prepared once; one thread uses it at a time.
struct ExtractCache::Reader {
    sqlite3* db = nullptr;
    std::unique_ptr<Statement> select;
    unsigned generation = 0;

    ~Reader()
    {
        select.reset();
        if (db != nullptr)
            sqlite3_close_v2(db);
    }
};

ExtractCache::ExtractCache(std::string folder, ExtractCacheOptions options)
    : m_folder(std::move(folder))
    , m_path(m_folder.empty() ? std::string() : m_folder + "/" + kFileName)
    , m_options(options)
{
}

ExtractCache::~ExtractCache()
{
    const std::lock_guard lock(m_mutex);
    if (m_db != nullptr)
        flushTouches();
    {
        const std::lock_guard readers(m_readersMutex);
        m_idleReaders.clear();
    }
    // Folding the log into the file costs two waits for the disk; a search that only looked up (and wrote its
    // last-used times) leaves that to a later one, or to SQLite when the log has grown.
    if (m_db != nullptr && !m_stored)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
}

void ExtractCache::close()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_writerOpen.store(false, std::memory_order_release);
}

bool ExtractCache::resting() const
{
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    return now < m_busyUntil.load(std::memory_order_relaxed);
}

bool ExtractCache::failed(int code)
{
    const int kind = primary(code);
    if (kind == SQLITE_CORRUPT || kind == SQLITE_NOTADB) {
        // Of no use to anyone: the next call starts from an empty database.
        if (rebuild())
            return false;
    }
    // Another process holds the database (or the disk is full, the folder read-only): the search goes on without
    // the cache for a while rather than wait at every file.
    const auto until = std::chrono::steady_clock::now() + m_options.retryAfter;
    m_busyUntil.store(std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count(),
        std::memory_order_relaxed);
    return false;
}

void ExtractCache::readerFailed(int code)
{
    const std::lock_guard lock(m_mutex);
    failed(code);
}

bool ExtractCache::rebuild()
{
    close();
    {
        // No lookup is under way while the files go, and none of the old database's readers is used again.
        const std::unique_lock alone(m_rebuildLock);
        m_generation.fetch_add(1, std::memory_order_relaxed);
        {
            const std::lock_guard readers(m_readersMutex);
            m_idleReaders.clear();
        }
        const std::lock_guard touches(m_touchMutex);
        m_touches.clear();
    }
    m_estimateKnown = false;
    m_estimatedBytes = 0;
    const bool removed = removeFile(m_path) && removeFile(m_path + "-wal") && removeFile(m_path + "-shm");
    return removed;
}

bool ExtractCache::open(bool create)
{
    if (m_path.empty() || (create && !MakePrivateFolder(m_folder)))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // Made here rather than by SQLite so that it is the user's alone from the start; the log and the
            // shared-memory file take its mode. A file cut short is found by SQLite on opening: its header's page
            // count is more than the file holds.
            UniqueFd fd(
                ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600));
            struct stat st { };
            if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return false;
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        sqlite3_busy_timeout(m_db, static_cast<int>(m_options.busyTimeout.count()));
        sqlite3_extended_result_codes(m_db, 1);
        int code = SQLITE_OK;
        int version = -1;
        {
            Statement statement(m_db, "PRAGMA user_version");
            code = statement.step();
            if (code == SQLITE_ROW) {
                version = static_cast<int>(statement.integer(0));
                code = SQLITE_OK;
            }
        }
        if (code == SQLITE_OK && version == 0) {
            // A new file: incremental vacuum has to be chosen before the first table.
            code = sqlite3_exec(m_db,
                "PRAGMA auto_vacuum=INCREMENTAL;"
                "PRAGMA journal_mode=WAL;"
                "BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS texts(device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                " size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
                " used INTEGER NOT NULL, bytes INTEGER NOT NULL, value BLOB NOT NULL, UNIQUE(device, inode));"
                "CREATE INDEX IF NOT EXISTS texts_by_use ON texts(used, bytes);"
                "PRAGMA user_version=1;"
                "COMMIT;",
                nullptr, nullptr, nullptr);
            if (code != SQLITE_OK)
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else if (code == SQLITE_OK && version != kSchemaVersion) {
            // Another version's cache: made again rather than read wrong.
            close();
            if (!rebuild())
                return false;
            continue;
        }
        if (code == SQLITE_OK)
            code = sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) {
            m_writerOpen.store(true, std::memory_order_release);
            return true;
        }
        const int kind = primary(code);
        close();
        if ((kind != SQLITE_CORRUPT && kind != SQLITE_NOTADB) || attempt > 0 || !rebuild()) {
            failed(code);
            return false;
        }
    }
    return false;
}

bool ExtractCache::ready()
{
    if (m_path.empty() || resting())
        return false;
    return m_db != nullptr || open(true);
}

bool ExtractCache::knowEstimate()
{
    if (m_estimateKnown)
        return true;
    // Summed when first needed, by a store: a search that finds every text in the cache never reads the sizes.
    Statement total(m_db, "SELECT coalesce(sum(bytes), 0) FROM texts");
    const int code = total.step();
    if (code != SQLITE_ROW)
        return failed(code);
    m_estimatedBytes = static_cast<std::uint64_t>(total.integer(0));
    m_estimateKnown = true;
    return true;
}

bool ExtractCache::flushTouches()
{
    std::vector<Touch> touches;
    {
        const std::lock_guard lock(m_touchMutex);
        touches.swap(m_touches);
    }
    const unsigned generation = m_generation.load(std::memory_order_relaxed);
    std::erase_if(touches, [&](const Touch& touch) { return touch.generation != generation; });
    if (touches.empty())
        return true;
    const bool outside = sqlite3_get_autocommit(m_db) != 0;
    int code = outside ? sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) : SQLITE_OK;
    if (code == SQLITE_OK) {
        // In the order of the rows, so that each page of the table is changed once.
        std::sort(touches.begin(), touches.end(), [](const Touch& a, const Touch& b) { return a.row < b.row; });
        Statement touch(m_db, "UPDATE texts SET used = ?1 WHERE rowid = ?2 AND used < ?1");
        for (const Touch& pending : touches) {
            touch.bind(1, pending.used).bind(2, pending.row);
            code = touch.step();
            if (code != SQLITE_DONE)
                break;
            touch.reset();
            code = SQLITE_OK;
        }
        if (code == SQLITE_OK && !touch.ok())
            code = touch.code();
    }
    if (outside)
        code = code == SQLITE_OK ? sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) : code;
    if (code != SQLITE_OK) {
        if (outside && m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(code);
    }
    return true;
}

std::int64_t ExtractCache::nextUse()
{
    // Wall-clock time, so that several processes agree on what is old; never the same twice in one process.
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    m_lastUse = std::max(now, m_lastUse + 1);
    return m_lastUse;
}

void ExtractCache::touch(std::int64_t row, unsigned generation)
{
    bool full = false;
    {
        const std::lock_guard lock(m_touchMutex);
        m_touches.push_back({ row, nextUse(), generation });
        full = m_touches.size() >= kMaxPendingTouches;
    }
    if (full) {
        const std::lock_guard lock(m_mutex);
        if (m_db != nullptr)
            flushTouches();
    }
}

void ExtractCache::drop(std::int64_t row)
{
    // A damaged value is dropped so that the next store of that file need not meet it.
    const std::lock_guard lock(m_mutex);
    if (!ready())
        return;
    Statement remove(m_db, "DELETE FROM texts WHERE rowid = ?1");
    remove.bind(1, row);
    if (const int code = remove.step(); code != SQLITE_DONE)
        failed(code);
}

std::unique_ptr<ExtractCache::Reader> ExtractCache::takeReader(int& code)
{
    const unsigned generation = m_generation.load(std::memory_order_relaxed);
    {
        const std::lock_guard lock(m_readersMutex);
        if (!m_idleReaders.empty()) {
            std::unique_ptr<Reader> reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            code = SQLITE_OK;
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    reader->generation = generation;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    code = sqlite3_open_v2(m_path.c_str(), &reader->db, flags, nullptr);
    if (code == SQLITE_OK) {
        // The writing connection folds the log into the file; a reader closing last must not, nor remove the log.
        sqlite3_db_config(reader->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(reader->db, static_cast<int>(m_options.busyTimeout.count()));
        sqlite3_extended_result_codes(reader->db, 1);
        reader->select = std::make_unique<Statement>(reader->db, kSelectSql);
        code = reader->select->code();
    }
    if (code != SQLITE_OK)
        return nullptr;
    return reader;
}

void ExtractCache::giveBack(std::unique_ptr<Reader> reader)
{
    const std::lock_guard lock(m_readersMutex);
    m_idleReaders.push_back(std::move(reader));
}

std::optional<ExtractResult> ExtractCache::Lookup(const ExtractCacheKey& key)
{
    if (m_path.empty() || resting())
        return std::nullopt;
    std::optional<ExtractResult> found;
    std::int64_t row = 0;
    bool damaged = false;
    unsigned generation = 0;
    int failure = SQLITE_OK;
    for (;;) {
        {
            const std::shared_lock shared(m_rebuildLock);
            if (m_writerOpen.load(std::memory_order_acquire)) {
                // Readers open only a database the writing connection holds, made and found sound; the rebuild
                // lock keeps it from going while they read.
                std::unique_ptr<Reader> reader = takeReader(failure);
                if (!reader)
                    break;
                generation = reader->generation;
                Statement& select = *reader->select;
                select.bind(1, asColumn(key.device)).bind(2, asColumn(key.inode));
                const int code = select.step();
                if (code == SQLITE_ROW && select.integer(1) == asColumn(key.size) && select.integer(2) == key.modifiedNs
                    && select.integer(3) == key.changedNs) {
                    row = select.integer(0);
                    // Unpacked from the row as SQLite holds it: the connection is this thread's until it goes back.
                    ExtractResult result;
                    if (DecodeCacheValue(select.blob(4), result))
                        found = std::move(result);
                    else
                        damaged = true;
                }
                select.reset();
                if (code == SQLITE_ROW || code == SQLITE_DONE)
                    giveBack(std::move(reader));
                else
                    failure = code;
                break;
            }
        }
        // The database is opened (made, checked, or made again) by the writing connection first.
        const std::lock_guard lock(m_mutex);
        if (!ready())
            return std::nullopt;
    }
    if (failure != SQLITE_OK) {
        readerFailed(failure);
        return std::nullopt;
    }
    if (found)
        touch(row, generation);
    else if (damaged)
        drop(row);
    return found;
}

bool ExtractCache::Store(const ExtractCacheKey& key, const ExtractResult& result)
{
    const std::string value = EncodeCacheValue(result);
    if (value.empty() || value.size() > m_options.capBytes)
        return false;
    const std::lock_guard lock(m_mutex);
    if (!ready() || !knowEstimate() || m_db == nullptr)
        return false;
    int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return failed(code);
    if (!flushTouches()) {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    std::int64_t used = 0;
    {
        const std::lock_guard touches(m_touchMutex);
        used = nextUse();
    }
    {
        Statement insert(m_db,
            "INSERT INTO texts(device, inode, size, modified, changed, used, bytes, value)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
            " ON CONFLICT(device, inode) DO UPDATE SET size = excluded.size, modified = excluded.modified,"
            " changed = excluded.changed, used = excluded.used, bytes = excluded.bytes, value = excluded.value");
        insert.bind(1, asColumn(key.device))
            .bind(2, asColumn(key.inode))
            .bind(3, asColumn(key.size))
            .bind(4, key.modifiedNs)
            .bind(5, key.changedNs)
            .bind(6, used)
            .bind(7, static_cast<std::int64_t>(value.size()))
            .bind(8, std::string_view(value));
        code = insert.step();
    }
    if (code == SQLITE_DONE)
        code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(code);
    }
    m_stored = true;
    // Counted up at each store and made exact before anything is evicted: a replaced value is counted twice
    // until then, and another process's stores not at all.
    m_estimatedBytes += value.size();
    if (m_estimatedBytes > m_options.capBytes)
        evict();
    return true;
}

bool ExtractCache::evict()
{
    int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return failed(code);
    std::uint64_t total = 0;
    std::vector<std::int64_t> rows;
    {
        Statement sum(m_db, "SELECT coalesce(sum(bytes), 0) FROM texts");
        code = sum.step();
        if (code == SQLITE_ROW) {
            total = static_cast<std::uint64_t>(sum.integer(0));
            code = SQLITE_OK;
        }
    }
    // Down to nine tenths of the cap at once, so that the next stores need not evict one by one.
    const std::uint64_t target = m_options.capBytes - m_options.capBytes / 10;
    std::uint64_t left = total;
    if (code == SQLITE_OK && total > m_options.capBytes) {
        Statement oldest(m_db, "SELECT rowid, bytes FROM texts ORDER BY used");
        while (left > target && (code = oldest.step()) == SQLITE_ROW) {
            rows.push_back(oldest.integer(0));
            left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(oldest.integer(1)));
        }
        code = code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
    }
    if (code == SQLITE_OK && !rows.empty()) {
        Statement drop(m_db, "DELETE FROM texts WHERE rowid = ?1");
        for (const std::int64_t row : rows) {
            drop.bind(1, row);
            if ((code = drop.step()) != SQLITE_DONE)
                break;
            drop.reset();
            code = SQLITE_OK;
        }
    }
    if (code == SQLITE_OK)
        code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(code);
    }
    m_estimatedBytes = left;
    // The freed pages go back to the file system rather than wait in the file for the next stores.
    if (!rows.empty())
        sqlite3_exec(m_db, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
    return true;
}

ExtractCacheStatus ExtractCache::Status()
{
    ExtractCacheStatus status;
    const std::lock_guard lock(m_mutex);
    if (m_path.empty() || (m_db == nullptr && ::access(m_path.c_str(), F_OK) != 0))
        return status;
    if (m_db == nullptr && !open(false))
        return status;
    if (!flushTouches() || m_db == nullptr)
        return status;
    Statement count(m_db, "SELECT count(*), coalesce(sum(bytes), 0) FROM texts");
    const int code = count.step();
    if (code != SQLITE_ROW) {
        failed(code);
        return status;
    }
    status.entries = static_cast<std::uint64_t>(count.integer(0));
    status.bytes = static_cast<std::uint64_t>(count.integer(1));
    status.fileBytes = fileSize(m_path) + fileSize(m_path + "-wal");
    return status;
}

bool ExtractCache::Forget()
{
    const std::lock_guard lock(m_mutex);
    m_busyUntil.store(0, std::memory_order_relaxed);
    return rebuild();
}

} // namespace kelvane
