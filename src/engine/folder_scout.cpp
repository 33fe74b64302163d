#include "engine/folder_scout.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sort_text.h"
#include "content/text_in_file.h"
#include "engine/mask_list.h"

namespace kelvane {

namespace {

constexpr std::size_t kListingBufferSize = 64 * 1024;

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// `t` + `span` is before `limit`.
bool olderBy(const struct timespec& t, std::chrono::milliseconds span, const struct timespec& limit)
{
    const std::int64_t ms = span.count();
    std::int64_t sec = static_cast<std::int64_t>(t.tv_sec) + ms / 1000;
    std::int64_t nsec = static_cast<std::int64_t>(t.tv_nsec) + (ms % 1000) * 1'000'000;
    if (nsec >= 1'000'000'000) {
        ++sec;
        nsec -= 1'000'000'000;
    }
    return sec < limit.tv_sec || (sec == limit.tv_sec && nsec < limit.tv_nsec);
}

// Where the first `count` bytes of `a` and `b` first differ (`count` when they do not), eight bytes at a time: the
// paths kept in the walk's order share most of their length.
std::size_t firstDifference(const char* a, const char* b, std::size_t count)
{
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= count; at += sizeof(std::uint64_t)) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        std::memcpy(&wordA, a + at, sizeof wordA);
        std::memcpy(&wordB, b + at, sizeof wordB);
        if (wordA != wordB)
            break;
    }
    while (at < count && a[at] == b[at])
        ++at;
    return at;
}

constexpr unsigned char kStatusRead = TScoutedFolder::kStatusRead;
constexpr unsigned char kStatusOnOpening = TScoutedFolder::kStatusOnOpening;

// A candidate file of a listed folder, there when its status was read (or is read on opening): the text search
// reads it.
bool isFileToRead(const TScoutedFolder& folder, std::size_t index)
{
    return folder.HasStatus[index] != 0 && !folder.Kinds[index].Folder
        && folder.Statuses[index].Result != TEntryStatus::Outcome::Vanished;
}

} // namespace

bool SearchAhead(const TTextInFileFinder& finder, const std::atomic<bool>& cancel, TPreparedText& text,
    const std::function<TextHit(const std::function<void()>&, const std::function<bool()>&)>& search)
{
    bool opened = false;
    bool pastFirstBlock = false;
    TextHit hit = search([&opened] { opened = true; },
        [&cancel, &pastFirstBlock] {
            pastFirstBlock = true;
            return !cancel.load(std::memory_order_relaxed);
        });
    if (cancel.load())
        return false;
    text.Opened = opened;
    text.AccessedBefore = opened ? finder.AccessedBeforeReading() : timespec {};
    text.PastFirstBlock = pastFirstBlock;
    text.Hit = std::move(hit);
    return true;
}

bool TCandidateFilter::Keeps(std::string_view name, unsigned char type)
{
    if (MayBeFolder(type))
        return true;
    if (!m_reportFiles)
        return false;
    return m_masks == nullptr || m_masks->MatchesAny(name, m_upperName);
}

bool PassesMasksAfterListing(const TMaskList* masks, std::string_view name, unsigned char type, std::string& scratch)
{
    return masks == nullptr || !MayBeFolder(type) || masks->MatchesAny(name, scratch);
}

bool WalkOrderLess(std::string_view a, std::string_view b)
{
    // The names before the first difference are the same; the order is that of the two names it falls in.
    const std::size_t common = std::min(a.size(), b.size());
    const std::size_t at = firstDifference(a.data(), b.data(), common);
    if (at == common) // one holds the other (or they are the same): the folder comes before what is below it
        return a.size() < b.size();
    const std::size_t slash = at == 0 ? std::string_view::npos : a.rfind('/', at - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t endA = std::min(a.find('/', at), a.size());
    const std::size_t endB = std::min(b.find('/', at), b.size());
    return SortsBeforeName(a.substr(start, endA - start), b.substr(start, endB - start));
}

bool TScoutedFolder::Matches(int fd, std::chrono::milliseconds settled) const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == Device && st.st_ino == Inode && sameTime(st.st_mtim, Modified)
        && sameTime(st.st_ctim, Changed) && olderBy(Modified, settled, ClockBefore)
        && olderBy(Changed, settled, ClockBefore);
}

bool TScoutedFolder::Unchanged(int fd) const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && sameTime(st.st_mtim, Modified) && sameTime(st.st_ctim, Changed);
}

TFolderScout::Handle::Handle(UniqueFd handle, std::atomic<std::size_t>& counter)
    : fd(std::move(handle))
    , count(counter)
{
    ++count;
}

TFolderScout::Handle::~Handle() { --count; }

// What one thread keeps from folder to folder.
struct TFolderScout::Worker {
    std::vector<char> buffer = std::vector<char>(kListingBufferSize + 16);
    std::string upperName;
    std::vector<std::uint32_t> subfolders;
    std::optional<TCandidateFilter> filter;
    std::unique_ptr<TTextInFileFinder> finder;
};

TFolderScout::TFolderScout(int threads, TSetup setup)
    : m_setup(std::move(setup))
{
    // Opened anew rather than duplicated: a duplicate would share the walk's place in the listing.
    auto base = std::make_shared<Handle>(
        UniqueFd(::openat(m_setup.BaseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_handles);
    if (base->fd.valid() && m_setup.BasePath.size() <= kMaxPathBytes)
        m_pending.emplace(m_setup.BasePath, Pending { std::move(base), {} });
    const int count = std::max(threads, 1);
    m_threads.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { run(); });
    } catch (...) {
        stop();
        throw;
    }
}

TFolderScout::~TFolderScout() { stop(); }

void TFolderScout::stop() noexcept
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_quitting = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool TFolderScout::mayList() const
{
    if (m_pending.empty())
        return false;
    if (m_prepared.empty() || (m_prepared.size() < kMaxFolders && m_preparedEntries < kMaxEntries))
        return true;
    // Over the limits only the folder the walk waits for is listed.
    return m_pending.begin()->first == m_walkAt;
}

bool TFolderScout::hasWork() const { return !m_runs.empty() || mayList(); }

bool TFolderScout::walkMayGoOn() const
{
    const auto found = m_prepared.find(m_walkAt);
    if (found == m_prepared.end())
        return !m_listing.contains(m_walkAt) && !m_pending.contains(m_walkAt);
    if (found->second->runsLeft > 0)
        return false;
    // Every wake-up costs both threads a switch: the walk goes on when several folders are ready, or no more are
    // on their way.
    return m_prepared.size() > kWakeBatch || !hasWork();
}

std::unique_ptr<TScoutedFolder> TFolderScout::fromPool()
{
    if (m_pool.empty())
        return std::make_unique<TScoutedFolder>();
    std::unique_ptr<TScoutedFolder> folder = std::move(m_pool.back());
    m_pool.pop_back();
    return folder;
}

void TFolderScout::run()
{
    Worker worker;
    if (m_setup.Masks != nullptr || !m_setup.ReportFiles)
        worker.filter.emplace(m_setup.Masks, m_setup.ReportFiles);
    if (m_setup.MakeFinder)
        worker.finder = m_setup.MakeFinder();

    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_quit && !hasWork()) {
            ++m_threadsWaiting;
            m_work.wait(lock, [this] { return m_quit || hasWork(); });
            --m_threadsWaiting;
        }
        if (m_quit)
            return;

        // The earliest work in the walk's order: the files of a folder come before the folders after it.
        const bool listNext = mayList()
            && (m_runs.empty() || WalkOrderLess(m_pending.begin()->first, m_runs.begin()->first.path));
        if (!listNext) {
            auto node = m_runs.extract(m_runs.begin());
            const std::shared_ptr<Prepared> prepared = node.mapped().prepared;
            lock.unlock();
            try {
                read(*prepared, node.key().begin, node.mapped().end, worker);
            } catch (...) {
                // The files not searched to their end are searched by the walk, which meets the failure itself.
            }
            lock.lock();
            if (--prepared->runsLeft == 0) {
                prepared->markReady();
                if (m_walkWaiting && walkMayGoOn())
                    m_ready.notify_one();
            }
            continue;
        }

        auto node = m_pending.extract(m_pending.begin());
        m_listing.insert(node.key());
        auto prepared = std::make_shared<Prepared>();
        prepared->folder = fromPool();
        lock.unlock();

        prepared->folder->Path = node.key();
        worker.subfolders.clear();
        Listed listed = Listed::No;
        try {
            listed = list(node.mapped(), *prepared, worker);
        } catch (...) {
            // Not prepared: the walk lists the folder itself, and meets the failure there.
            worker.subfolders.clear();
        }
        node.mapped().parent.reset();

        lock.lock();
        m_listing.erase(node.key());
        // A folder the walk has passed meanwhile is of no use any more, nor are its subfolders.
        if (listed != Listed::No && !m_quit && !WalkOrderLess(node.key(), m_walkAt)) {
            const TScoutedFolder& folder = *prepared->folder;
            if (m_handles.load() <= m_setup.MaxHandles) {
                for (const std::uint32_t index : worker.subfolders) {
                    if (folder.Path.size() + folder.Listing.Name(index).size() + 1 > kMaxPathBytes)
                        continue;
                    std::string subPath = folder.Path;
                    subPath.append(folder.Listing.Name(index));
                    subPath.push_back('/');
                    if (m_setup.Excluded != nullptr && m_setup.Excluded->contains(subPath))
                        continue;
                    m_pending.emplace(std::move(subPath), Pending { prepared->handle, folder.Listing.CName(index) });
                }
            }
            if (listed == Listed::Whole) {
                prepared->runsLeft = addRuns(prepared);
                if (prepared->runsLeft == 0)
                    prepared->markReady();
                m_preparedEntries += folder.Listing.Count();
                m_prepared.emplace(node.key(), prepared);
            } else if (m_pool.size() < kMaxFolders) {
                m_pool.push_back(std::move(prepared->folder));
            }
        } else if (m_pool.size() < kMaxFolders) {
            m_pool.push_back(std::move(prepared->folder));
        }
        if (m_walkWaiting && walkMayGoOn())
            m_ready.notify_one();
        // New work, for a thread that found none.
        if (m_threadsWaiting > 0 && hasWork())
            m_work.notify_one();
    }
}

TFolderScout::Listed TFolderScout::list(const Pending& pending, Prepared& prepared, Worker& worker)
{
    TScoutedFolder& folder = *prepared.folder;
    int fd = pending.parent->fd.get();
    if (!pending.name.empty()) {
        TOpenedFolder opened = OpenFolderAt(fd, pending.name.c_str(), *m_setup.VirtualFs);
        if (!opened.Fd.valid())
            return Listed::No;
        prepared.handle = std::make_shared<Handle>(std::move(opened.Fd), m_handles);
        fd = prepared.handle->fd.get();
    } else {
        prepared.handle = pending.parent;
    }

    ::clock_gettime(CLOCK_REALTIME_COARSE, &folder.ClockBefore);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Listed::No;
    folder.Device = st.st_dev;
    folder.Inode = st.st_ino;
    folder.Modified = st.st_mtim;
    folder.Changed = st.st_ctim;

    const auto goOn = [this] { return !m_quitting.load(std::memory_order_relaxed); };
    folder.ListingError = folder.Listing.Read(
        fd, worker.buffer.data(), kListingBufferSize, worker.filter ? &*worker.filter : nullptr, goOn);
    const std::size_t count = folder.Listing.Count();
    folder.Kinds.resize(count);
    folder.Statuses.resize(count);
    folder.HasStatus.assign(count, 0);
    if (worker.finder) {
        folder.Texts.resize(count);
        folder.HasText.assign(count, 0);
    }
    const bool settled = olderBy(folder.Modified, m_setup.Settled, folder.ClockBefore)
        && olderBy(folder.Changed, m_setup.Settled, folder.ClockBefore);
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 1023) == 1023 && !goOn())
            return Listed::No;
        const char* name = folder.Listing.CName(i);
        const unsigned char type = folder.Listing.Type(i);
        if (!settled) {
            if (m_setup.Subfolders && IsPlainFolder(fd, name, type))
                worker.subfolders.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const TEntryKind kind = ClassifyEntry(fd, name, type);
        folder.Kinds[i] = kind;
        if (kind.Folder && !kind.Link && m_setup.Subfolders)
            worker.subfolders.push_back(static_cast<std::uint32_t>(i));
        if (!(kind.Folder ? m_setup.ReportFolders : m_setup.ReportFiles))
            continue;
        if (!PassesMasksAfterListing(m_setup.Masks, folder.Listing.Name(i), type, worker.upperName))
            continue;
        if (worker.finder && type == DT_REG) {
            // A file to search: its status is read from the handle that opens it, one call instead of two.
            folder.HasStatus[i] = kStatusOnOpening;
            continue;
        }
        folder.Statuses[i] = ReadEntryStatus(fd, name, kind, type);
        folder.HasStatus[i] = kStatusRead;
    }
    if (!goOn())
        return Listed::No;
    return settled ? Listed::Whole : Listed::SubfoldersOnly;
}

std::size_t TFolderScout::addRuns(const std::shared_ptr<Prepared>& prepared)
{
    if (!m_setup.MakeFinder)
        return 0;
    const TScoutedFolder& folder = *prepared->folder;
    std::size_t runs = 0;
    std::size_t begin = 0;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    const auto close = [&](std::size_t end) {
        m_runs.emplace(RunKey { folder.Path, begin }, Run { prepared, end });
        ++runs;
        files = 0;
        bytes = 0;
    };
    for (std::size_t i = 0; i < folder.Listing.Count(); ++i) {
        if (!isFileToRead(folder, i))
            continue;
        if (files == 0)
            begin = i;
        ++files;
        // A size not read yet counts as an eighth of a run's bytes.
        bytes += folder.HasStatus[i] == kStatusRead ? folder.Statuses[i].Size : kRunBytes / 8;
        if (files >= kRunFiles || bytes >= kRunBytes)
            close(i + 1);
    }
    if (files > 0)
        close(folder.Listing.Count());
    return runs;
}

void TFolderScout::read(Prepared& prepared, std::size_t begin, std::size_t end, Worker& worker)
{
    TScoutedFolder& folder = *prepared.folder;
    const int fd = prepared.handle->fd.get();
    for (std::size_t i = begin; i < end; ++i) {
        if (m_quitting.load(std::memory_order_relaxed))
            return;
        if (!isFileToRead(folder, i))
            continue;
        TEntryStatus& status = folder.Statuses[i];
        const char* name = folder.Listing.CName(i);
        const bool link = folder.Kinds[i].Link;
        TTextInFileFinder& finder = *worker.finder;
        const auto search = [&](const std::function<void()>& onOpened, const std::function<bool()>& keepReading) {
            if (folder.HasStatus[i] == kStatusOnOpening) {
                // A regular file when listed: opened at once, its status read from the handle (what was opened is
                // what the row describes), and searched when it is still a regular file. One that cannot be
                // opened is described by its name.
                const UniqueFd file(TTextInFileFinder::OpenForReading(fd, name, false));
                struct timespec accessed {};
                const bool fromHandle = file.valid() && ReadOpenedStatus(file.get(), name, status, accessed);
                if (!fromHandle)
                    status = ReadEntryStatus(fd, name, folder.Kinds[i], DT_REG);
                folder.HasStatus[i] = kStatusRead;
                return fromHandle && status.Regular
                    ? finder.FindInOpenedFile(
                        file.get(), static_cast<off_t>(status.Size), accessed, onOpened, keepReading)
                    : TextHit();
            }
            if (status.Result == TEntryStatus::Outcome::Read) {
                // Its status was read a moment ago: a regular file is opened at once (and must still be that
                // file), anything else is never opened.
                return status.Regular
                    ? finder.FindInKnownFile(fd, name, link, { status.Device, status.Inode }, onOpened, keepReading)
                    : TextHit();
            }
            return finder.Find(fd, name, link, onOpened, keepReading);
        };
        if (!SearchAhead(finder, m_quitting, folder.Texts[i], search))
            return;
        folder.HasText[i] = 1;
    }
}

std::unique_ptr<TScoutedFolder> TFolderScout::Take(
    const std::string& path, const std::function<bool()>& whileWaiting, int waitMs)
{
    std::unique_lock lock(m_mutex);
    m_walkAt = path;
    while (!m_prepared.empty() && WalkOrderLess(m_prepared.begin()->first, path)) {
        Prepared& passed = *m_prepared.begin()->second;
        m_preparedEntries -= passed.folder->Listing.Count();
        if (passed.runsLeft == 0 && m_pool.size() < kMaxFolders)
            m_pool.push_back(std::move(passed.folder));
        m_prepared.erase(m_prepared.begin());
    }
    while (!m_pending.empty() && WalkOrderLess(m_pending.begin()->first, path))
        m_pending.erase(m_pending.begin());
    while (!m_runs.empty() && WalkOrderLess(m_runs.begin()->first.path, path))
        m_runs.erase(m_runs.begin());
    bool waited = false;
    for (;;) {
        const auto found = m_prepared.find(path);
        if (found != m_prepared.end() && found->second->runsLeft == 0) {
            std::unique_ptr<TScoutedFolder> folder = std::move(found->second->folder);
            m_preparedEntries -= folder->Listing.Count();
            m_prepared.erase(found);
            if (m_threadsWaiting > 0 && hasWork())
                m_work.notify_all();
            return folder;
        }
        if (found == m_prepared.end() && !m_listing.contains(path) && !m_pending.contains(path))
            return nullptr;
        if (waited) {
            lock.unlock();
            const bool goOn = whileWaiting ? whileWaiting() : true;
            lock.lock();
            if (!goOn)
                return nullptr;
        }
        // The folder may have been held back by the limits, behind folders the walk will need later.
        if (m_threadsWaiting > 0 && hasWork())
            m_work.notify_all();
        m_walkWaiting = true;
        m_ready.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 1)), [this] { return walkMayGoOn(); });
        m_walkWaiting = false;
        waited = true;
    }
}

void TFolderScout::GiveBack(std::unique_ptr<TScoutedFolder> folder)
{
    if (!folder)
        return;
    const std::lock_guard lock(m_mutex);
    if (m_pool.size() < kMaxFolders)
        m_pool.push_back(std::move(folder));
}

} // namespace kelvane
