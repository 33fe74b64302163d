// The least a names walk can cost on this machine: what any walk that gives every entry's size and times must do,
// and nothing else. No masks, no checks against swapped links or virtual file systems, no result list.
//
//   walk_floor statuses THREADS FOLDER   THREADS threads list the tree and read every entry's status, in no order;
//                                        nothing is written. The floor of any walk that reads statuses.
//   walk_floor known THREADS FOLDER      the tree listed first (not timed), THREADS threads then open each folder
//                                        and read its entries' statuses: the floor of a walk whose listings are
//                                        known already (kept in an index), which must still read every status;
//                                        the wall time counts from the threads' start.
//   walk_floor rows THREADS FOLDER       THREADS threads list folders and read their statuses ahead, in the
//                                        walk's order; this thread takes each folder in turn, as an ordered walk
//                                        must, and writes a line per entry (path, size, three times) to stdout.
//
// Prints to stderr the entries seen, the wall time and the processor time (user and system) of the whole run.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The layout in which Linux's getdents64 writes a record. The name runs on past its one declared
// byte to a terminating null, so a record is read in place in the buffer and its length is reclen,
// not the size of this struct.
struct RawEntry {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

constexpr std::size_t kListingBytes = 32768;
// The birth time is not among the basic fields and has to be asked for separately.
constexpr unsigned kStatusMask = STATX_BASIC_STATS | STATX_BTIME;

// Each character is looked at only if the one before it was a dot, so a short name is not read
// past its null. Names such as ".git" and "..." are not matched.
bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls back for every entry of the open folder fd but "." and "..".
template<typename OnEntry>
void ListFolder(int fd, char* buffer, OnEntry onEntry)
{
    // Each call fills the buffer with as many whole records as fit. Zero means the end of the
    // folder and a negative number an error; both end the listing.
    for (;;) {
        const long bytes = ::syscall(SYS_getdents64, fd, buffer, kListingBytes);
        if (bytes <= 0)
            return;
        for (long at = 0; at < bytes;) {
            const auto* entry = reinterpret_cast<const RawEntry*>(buffer + at);
            // Records differ in length, so the next one is found by adding this one's reclen. The
            // name handed to the callback points into the buffer and is overwritten by the next
            // call, so a callback that keeps it must copy it.
            at += entry->reclen;
            if (!IsDotOrDotDot(entry->name))
                onEntry(entry->name, entry->type);
        }
    }
}

int OpenSubfolder(int parent, const char* name)
{
    // Opens relative to the parent, which must still be open. O_NOFOLLOW makes the call fail on a
    // symbolic link, so the walk does not leave the tree through one. The caller owns the
    // descriptor and checks for a negative result.
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Every folder of the tree under the open folder `fd` (its path `path`, ending in "/") with the names it holds.
void ListTree(int fd, const std::string& path, std::vector<std::pair<std::string, std::vector<std::string>>>& tree,
    char* buffer)
{
    const std::size_t at = tree.size();
    tree.emplace_back(path, std::vector<std::string> {});
    std::vector<std::string> subfolders;
    ListFolder(fd, buffer, [&](const char* name, unsigned char type) {
        tree[at].second.emplace_back(name);
        if (type == DT_DIR)
            subfolders.emplace_back(name);
    });
    for (const std::string& name : subfolders) {
        const int subfolder = OpenSubfolder(fd, name.c_str());
        if (subfolder >= 0) {
            ListTree(subfolder, path + name + "/", tree, buffer);
            ::close(subfolder);
        }
    }
}

// The tree listed first; then threads take its folders in turn, open each by its path and read every entry's
// status. Returns the statuses read; `startedAt` receives when the threads started.
long CountKnownStatuses(int baseFd, const std::string& base, int threads,
    std::chrono::steady_clock::time_point& startedAt)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> tree;
    std::vector<char> buffer(kListingBytes);
    ListTree(baseFd, base, tree, buffer.data());
    std::atomic<std::size_t> next {0};
    std::atomic<long> statuses {0};
    startedAt = std::chrono::steady_clock::now();
    const auto work = [&] {
        long read = 0;
        for (std::size_t i = next++; i < tree.size(); i = next++) {
            const int fd = ::open(tree[i].first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            for (const std::string& name : tree[i].second) {
                struct statx status {};
                if (::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, kStatusMask, &status) == 0)
                    ++read;
            }
            ::close(fd);
        }
        statuses += read;
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (auto& thread : pool)
        thread.join();
    return statuses;
}

// Threads take open folders from a queue, read every entry's status and queue the subfolders.
long CountStatuses(int baseFd, int threads)
{
    std::mutex mutex;
    std::condition_variable changed;
    // The queue holds open descriptors. The thread that takes one out lists it and closes it.
    std::deque<int> queue {baseFd};
    // Counts the threads that have a folder in hand and may still add subfolders. The work is over
    // only when the queue is empty and this is zero.
    int busy = 0;
    std::atomic<long> statuses {0};
    const auto work = [&] {
        std::vector<char> buffer(kListingBytes);
        for (;;) {
            int fd = -1;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty())
                    return;
                fd = queue.front();
                queue.pop_front();
                // Done under the same lock as the removal from the queue. Otherwise another thread
                // could see an empty queue and nobody busy, and leave while this folder still had
                // subfolders to give.
                ++busy;
            }
            std::vector<int> subfolders;
            // Statuses are counted in a local number and added to the shared one once per folder,
            // so the threads seldom contend for it.
            long read = 0;
            ListFolder(fd, buffer.data(), [&](const char* name, unsigned char type) {
                struct statx status {};
                if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, kStatusMask, &status) == 0)
                    ++read;
                // Goes by the type given in the listing. A symbolic link to a folder has a type of
                // its own and is not entered.
                if (type == DT_DIR) {
                    const int subfolder = OpenSubfolder(fd, name);
                    if (subfolder >= 0)
                        subfolders.push_back(subfolder);
                }
            });
            ::close(fd);
            statuses += read;
            {
                std::lock_guard lock(mutex);
                // Adding the subfolders and lowering busy form one step under the lock, for the
                // same reason as above: nobody may see busy at zero before the new work is in the
                // queue.
                queue.insert(queue.end(), subfolders.begin(), subfolders.end());
                --busy;
            }
            // Wakes every waiting thread, because there may be work for several of them, or none
            // left at all, in which case each has to wake up to end.
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (auto& thread : pool)
        thread.join();
    return statuses;
}

// The status may be used only if read is true, which means that statx succeeded.
struct Entry {
    std::string name;
    unsigned char type;
    bool read;
    struct statx status;
};

// One worker at a time has the folder: it fills the entries and closes the descriptor. Once the
// folder is in m_listed nobody changes the entries, so the walking thread reads them without a
// lock.
struct Folder {
    int fd = -1;
    std::vector<Entry> entries;
};

// Folders wait to be listed by path, so the one that sorts first, which the walk needs soonest, goes first.
class OrderedWalk {
public:
    // Takes over baseFd, which the worker that lists the base closes. The threads are started in
    // the body, when all members are ready and the base is already waiting.
    OrderedWalk(int baseFd, std::string base, int threads) : m_base(std::move(base))
    {
        auto folder = std::make_shared<Folder>();
        folder->fd = baseFd;
        m_waiting.emplace(m_base, folder);
        for (int i = 0; i < threads; ++i)
            m_pool.emplace_back([this] { work(); });
    }

    ~OrderedWalk()
    {
        {
            // Set under the lock, so that a worker which has just checked the flag and is about to
            // wait cannot miss the wake-up. Workers stop before taking another folder, even if
            // some are waiting.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_toList.notify_all();
        for (auto& thread : m_pool)
            thread.join();
    }

    long Walk()
    {
        // The rows are collected in a buffer, so the flush after the walk is what brings out the
        // last of them. Call this once per object: take() removes the base from m_listed, and a
        // second call would wait for it in vain.
        take(m_base);
        flush();
        return m_rows;
    }

private:
    void work()
    {
        std::vector<char> buffer(kListingBytes);
        for (;;) {
            std::string path;
            std::shared_ptr<Folder> folder;
            {
                std::unique_lock lock(m_mutex);
                m_toList.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
                if (m_quit)
                    return;
                // The map is ordered by path, so its first key is the folder the walk comes to
                // soonest among those waiting.
                path = m_waiting.begin()->first;
                folder = m_waiting.begin()->second;
                m_waiting.erase(m_waiting.begin());
            }
            // The folder belongs to this worker alone at this point, so listing, sorting and
            // reading statuses are done without the lock and the threads really work side by side.
            ListFolder(folder->fd, buffer.data(), [&](const char* name, unsigned char type) {
                folder->entries.push_back({name, type, false, {}});
            });
            // Names are compared byte by byte, so "B" comes before "a". take() relies on this
            // order for both the rows and the subfolders.
            std::sort(folder->entries.begin(), folder->entries.end(),
                [](const Entry& a, const Entry& b) { return a.name < b.name; });
            std::vector<std::pair<std::string, std::shared_ptr<Folder>>> subfolders;
            for (Entry& entry : folder->entries) {
                entry.read = ::statx(folder->fd, entry.name.c_str(), AT_SYMLINK_NOFOLLOW, kStatusMask, &entry.status)
                    == 0;
                if (entry.type == DT_DIR) {
                    auto subfolder = std::make_shared<Folder>();
                    subfolder->fd = OpenSubfolder(folder->fd, entry.name.c_str());
                    if (subfolder->fd >= 0)
                        subfolders.emplace_back(path + entry.name + "/", std::move(subfolder));
                }
            }
            ::close(folder->fd);
            {
                std::lock_guard lock(m_mutex);
                // The folder is published only now, with its entries sorted and their statuses
                // read, since the walking thread may use it as soon as the lock is released.
                m_listed[path] = folder;
                for (auto& subfolder : subfolders)
                    m_waiting.insert(std::move(subfolder));
            }
            // Two conditions keep the waiters apart: workers wait on m_toList for folders to list,
            // the walking thread on m_ready for folders that are done.
            m_toList.notify_all();
            m_ready.notify_all();
        }
    }

    // Waits until a worker has published the folder, then takes it out of m_listed, so that its
    // entries are not kept for the whole run. The folder's own rows are written first and its
    // subfolders follow, each with all that is below it.
    void take(const std::string& path)
    {
        std::shared_ptr<Folder> folder;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_listed.contains(path); });
            const auto found = m_listed.find(path);
            folder = found->second;
            m_listed.erase(found);
        }
        for (const Entry& entry : folder->entries) {
            if (entry.read)
                writeRow(path, entry);
        }
        for (const Entry& entry : folder->entries) {
            if (entry.type == DT_DIR)
                take(path + entry.name + "/");
        }
    }

    void writeRow(const std::string& path, const Entry& entry)
    {
        char line[8192];
        char* at = line;
        // The 100 spare bytes cover the rest of the line: a tab and up to 20 digits of size, three
        // times of 20 characters with their tabs, and the line feed, 82 in all. An entry with a
        // longer path gets no row and is not counted.
        if (path.size() + entry.name.size() + 100 > sizeof line)
            return;
        at = std::copy(path.begin(), path.end(), at);
        at = std::copy(entry.name.begin(), entry.name.end(), at);
        at += std::sprintf(at, "\t%llu", static_cast<unsigned long long>(entry.status.stx_size));
        for (const auto& time : {entry.status.stx_mtime, entry.status.stx_btime, entry.status.stx_atime}) {
            *at++ = '\t';
            at = writeTime(at, time.tv_sec);
        }
        *at++ = '\n';
        write(line, static_cast<std::size_t>(at - line));
        ++m_rows;
    }

    // "YYYY.MM.DD hh:mm:ss" in universal time; the date is made once per day.
    char* writeTime(char* at, std::int64_t seconds)
    {
        // Division in C++ cuts towards zero, so seconds before 1970 are shifted first to round
        // down. For -86401 this gives (-86401 - 86399) / 86400 = -2, and 86399 seconds into that
        // day, which is 23:59:59.
        const std::int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
        if (day != m_lastDay) {
            const std::time_t time = static_cast<std::time_t>(seconds);
            struct tm parts {};
            ::gmtime_r(&time, &parts);
            std::snprintf(m_dayText, sizeof m_dayText, "%04d.%02d.%02d ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
            m_lastDay = day;
        }
        // Copies the ten characters of the date and the space after them, without the null.
        at = std::copy(m_dayText, m_dayText + 11, at);
        const auto inDay = static_cast<int>(seconds - day * 86400);
        // With 3725 seconds into the day this gives 1, 62 % 60 = 2 and 5, written as 01:02:05.
        const int fields[3] = {inDay / 3600, inDay / 60 % 60, inDay % 60};
        for (int i = 0; i < 3; ++i) {
            *at++ = static_cast<char>('0' + fields[i] / 10);
            *at++ = static_cast<char>('0' + fields[i] % 10);
            if (i < 2)
                *at++ = ':';
        }
        return at;
    }

    void write(const char* bytes, std::size_t size)
    {
        // Empties the buffer when the row would not fit. A row is at most 8192 bytes and the
        // buffer holds 65,536, so after a flush there is always room.
        if (m_outputSize + size > sizeof m_output)
            flush();
        std::memcpy(m_output + m_outputSize, bytes, size);
        m_outputSize += size;
    }

    void flush()
    {
        std::fwrite(m_output, 1, m_outputSize, stdout);
        m_outputSize = 0;
    }

    std::string m_base;
    std::mutex m_mutex;
    std::condition_variable m_toList;
    std::condition_variable m_ready;
    std::map<std::string, std::shared_ptr<Folder>> m_waiting;
    std::map<std::string, std::shared_ptr<Folder>> m_listed;
    bool m_quit = false;
    std::vector<std::thread> m_pool;
    long m_rows = 0;
    std::int64_t m_lastDay = -1;
    char m_dayText[32] = {};
    char m_output[1 << 16] = {};
    std::size_t m_outputSize = 0;
};

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4
        || (std::strcmp(argv[1], "statuses") != 0 && std::strcmp(argv[1], "rows") != 0
            && std::strcmp(argv[1], "known") != 0)
        || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: walk_floor statuses|known|rows THREADS FOLDER\n");
        return 2;
    }
    const bool rows = std::strcmp(argv[1], "rows") == 0;
    const bool known = std::strcmp(argv[1], "known") == 0;
    const int threads = std::atoi(argv[2]);
    std::string base = argv[3];
    if (base.empty() || base.back() != '/')
        base.push_back('/');
    auto start = std::chrono::steady_clock::now();
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        std::perror(base.c_str());
        return 1;
    }
    long entries = 0;
    if (rows) {
        OrderedWalk walk(baseFd, base, threads);
        entries = walk.Walk();
    } else if (known) {
        entries = CountKnownStatuses(baseFd, base, threads, start);
    } else {
        entries = CountStatuses(baseFd, threads);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%s, %d thread%s: %ld entries, %.3f s, processor %.3f s (user %.3f s, system %.3f s)\n",
        argv[1], threads, threads == 1 ? "" : "s", entries, wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
        Seconds(usage.ru_utime), Seconds(usage.ru_stime));
    return 0;
}
