#include "content/extract_cache.h"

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
// Last-used times found by lookups are written together, with the next store or after this many.
constexpr std::size_t kTouchBatch = 64;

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
    close();
}

void ExtractCache::close()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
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
    m_busyUntil = std::chrono::steady_clock::now() + m_options.retryAfter;
    return false;
}

bool ExtractCache::rebuild()
{
    close();
    m_touches.clear();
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
            Statement total(m_db, "SELECT coalesce(sum(bytes), 0) FROM texts");
            code = total.step();
            if (code == SQLITE_ROW) {
                m_estimatedBytes = static_cast<std::uint64_t>(total.integer(0));
                code = SQLITE_OK;
            }
        }
        if (code == SQLITE_OK)
            return true;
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
    if (m_path.empty() || std::chrono::steady_clock::now() < m_busyUntil)
        return false;
    return m_db != nullptr || open(true);
}

bool ExtractCache::flushTouches()
{
    if (m_touches.empty())
        return true;
    const bool outside = sqlite3_get_autocommit(m_db) != 0;
    int code = outside ? sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) : SQLITE_OK;
    if (code == SQLITE_OK) {
        Statement touch(m_db, "UPDATE texts SET used = ?1 WHERE rowid = ?2 AND used < ?1");
        for (const auto& [row, used] : m_touches) {
            touch.bind(1, used).bind(2, row);
            code = touch.step();
            if (code != SQLITE_DONE)
                break;
            touch.reset();
            code = SQLITE_OK;
        }
        if (code == SQLITE_OK && !touch.ok())
            code = touch.code();
    }
    m_touches.clear();
    if (outside)
        code = code == SQLITE_OK ? sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) : code;
    if (code != SQLITE_OK) {
        if (outside && m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(code);
    }
    return true;
}

std::optional<ExtractResult> ExtractCache::Lookup(const ExtractCacheKey& key)
{
    std::string value;
    std::int64_t row = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (!ready())
            return std::nullopt;
        Statement select(
            m_db, "SELECT rowid, size, modified, changed, value FROM texts WHERE device = ?1 AND inode = ?2");
        select.bind(1, asColumn(key.device)).bind(2, asColumn(key.inode));
        const int code = select.step();
        if (code == SQLITE_DONE)
            return std::nullopt;
        if (code != SQLITE_ROW) {
            failed(code);
            return std::nullopt;
        }
        if (select.integer(1) != asColumn(key.size) || select.integer(2) != key.modifiedNs
            || select.integer(3) != key.changedNs)
            return std::nullopt;
        row = select.integer(0);
        value.assign(select.blob(4));
        m_touches.emplace_back(row, nextUse());
        if (m_touches.size() >= kTouchBatch)
            flushTouches();
    }
    ExtractResult result;
    if (DecodeCacheValue(value, result))
        return result;
    // A damaged value is dropped so that the next store of that file need not meet it.
    const std::lock_guard lock(m_mutex);
    if (ready()) {
        Statement drop(m_db, "DELETE FROM texts WHERE rowid = ?1");
        drop.bind(1, row);
        if (const int code = drop.step(); code != SQLITE_DONE)
            failed(code);
    }
    return std::nullopt;
}

bool ExtractCache::Store(const ExtractCacheKey& key, const ExtractResult& result)
{
    const std::string value = EncodeCacheValue(result);
    if (value.empty() || value.size() > m_options.capBytes)
        return false;
    const std::lock_guard lock(m_mutex);
    if (!ready())
        return false;
    int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return failed(code);
    if (!flushTouches()) {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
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
            .bind(6, nextUse())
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
    m_busyUntil = {};
    return rebuild();
}

} // namespace kelvane
