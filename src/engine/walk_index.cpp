#include "engine/walk_index.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/folder_access.h"
#include "index/index_store.h"

namespace kelvane {

namespace {

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The absolute path of the open folder `fd`, ending in "/".
std::string pathOfFolder(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
        return {};
    path.resize(static_cast<std::size_t>(length));
    // A folder removed meanwhile is named so by the system.
    if (path.ends_with(" (deleted)"))
        return {};
    if (path.back() != '/')
        path.push_back('/');
    return path;
}

} // namespace

bool KeptListingStands(const TListingIndexView& view, const std::string& path, const struct stat& status,
    const TVirtualFileSystems& virtualFs)
{
    if (virtualFs.UntrustedTimes(status.st_dev))
        return false;
    TIndexedFolderStamp kept;
    if (!view.PeekStamp(path, kept))
        return false;
    return kept.Settled && kept.Device == status.st_dev && kept.Inode == status.st_ino
        && kept.ModifiedNs == nanoseconds(status.st_mtim) && kept.ChangedNs == nanoseconds(status.st_ctim);
}

bool ReadKeptListing(const TListingIndexView& view, const std::string& path, const struct stat& status,
    const TVirtualFileSystems& virtualFs, std::vector<TIndexedEntry>& entries, std::string& names)
{
    TIndexedFolderStamp kept;
    return KeptListingStands(view, path, status, virtualFs) && view.Read(path, kept, entries, names);
}

std::string TIndexForThreads::Relative(const std::string& walkPath) const
{
    std::string path = Prefix;
    path.append(walkPath, Base.size());
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

bool TIndexForThreads::Covers(const std::string& walkPath) const
{
    return walkPath.size() - Base.size() + Prefix.size() <= TWalkIndex::kMaxPathBytes;
}

TWalkIndex::TWalkIndex(const TIndexStore& store, bool readListings, std::int64_t nowNs, std::int64_t settledNs)
    : m_store(store)
    , m_read(readListings)
    , m_now(nowNs)
    , m_settled(settledNs)
{
}

TWalkIndex::~TWalkIndex() = default;

bool TWalkIndex::Begin(const std::string& basePath, int baseFd)
{
    const std::string absolute = pathOfFolder(baseFd);
    if (absolute.empty())
        return false;
    m_base = basePath;
    m_tree = m_store.OpenTreeFor(absolute);
    m_root = m_tree ? m_tree->View().Root() : absolute;
    m_prefix = absolute.substr(m_root.size());
    m_builder = std::make_unique<TListingIndexBuilder>(m_root, m_now);
    return true;
}

std::string TWalkIndex::relative(const std::string& walkPath) const
{
    std::string path = m_prefix;
    path.append(walkPath, m_base.size());
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

TIndexedFolderStamp TWalkIndex::stampOf(const struct stat& status) const
{
    TIndexedFolderStamp stamp;
    stamp.Device = status.st_dev;
    stamp.Inode = status.st_ino;
    stamp.ModifiedNs = nanoseconds(status.st_mtim);
    stamp.ChangedNs = nanoseconds(status.st_ctim);
    stamp.Settled = std::max(stamp.ModifiedNs, stamp.ChangedNs) <= m_now - m_settled;
    return stamp;
}

bool TWalkIndex::Stands(
    const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs) const
{
    return m_read && m_tree && Covers(walkPath)
        && KeptListingStands(m_tree->View(), relative(walkPath), status, virtualFs);
}

bool TWalkIndex::StandsUnopened(const std::string& walkPath, int atFd, const char* relative,
    const TVirtualFileSystems& virtualFs, struct stat& status) const
{
    return m_read && m_tree && ::fstatat(atFd, relative, &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(status.st_mode) && virtualFs.KnownPlain(status.st_dev) && Stands(walkPath, status, virtualFs);
}

bool TWalkIndex::Take(const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs,
    TFolderListing& listing, TListingFilter* filter, const std::function<bool()>& goOn)
{
    if (!Stands(walkPath, status, virtualFs))
        return false;
    const std::string path = relative(walkPath);
    TIndexedEntryReader reader;
    TIndexedFolderStamp stamp;
    if (!reader.Open(m_tree->View(), path, stamp))
        return false;
    if (m_hashListings)
        m_lastHash = m_tree->View().RecordChecksum(path);
    if (!fillFromKept(reader, listing, filter, goOn))
        return false;
    // Its record stays as it is; copied only if the tree is written again.
    keep(path);
    ++m_taken;
    return true;
}

bool TWalkIndex::fillFromKept(
    TIndexedEntryReader& reader, TFolderListing& listing, TListingFilter* filter, const std::function<bool()>& goOn)
{
    listing.Clear();
    std::size_t untilCheck = kEntriesBetweenChecks;
    unsigned char type = 0;
    std::size_t shared = 0;
    std::string_view name;
    while (reader.Step(type, shared)) {
        if (--untilCheck == 0) {
            untilCheck = kEntriesBetweenChecks;
            if (goOn && !goOn())
                break;
        }
        // Most names of a folder left out by the masks are left out by the first bytes they share with the one
        // before: those are counted without being made.
        if (filter != nullptr && filter->RulesOutNext(type, shared)) {
            listing.AddSkipped();
            continue;
        }
        if (!reader.Name(name))
            break;
        if (filter == nullptr || filter->KeepsNext(name, type, shared))
            listing.Append(name, type);
        else
            listing.AddSkipped();
    }
    if (reader.Failed()) {
        // Damaged after all: the folder is listed, and its record written anew.
        listing.Clear();
        return false;
    }
    return true;
}

std::uint32_t TWalkIndex::QuietKept(const std::string& walkPath, TQuietFolders& quiet, std::uint32_t parent,
    std::string_view name, const TVirtualFileSystems& virtualFs, TFolderId& kept)
{
    if (!m_read || !m_tree || !Covers(walkPath))
        return 0;
    TIndexedFolderStamp stamp;
    const std::string path = relative(walkPath);
    const TListingIndexView& view = m_tree->View();
    TIndexedEntryReader reader;
    if (!reader.Open(view, path, stamp) || virtualFs.UntrustedTimes(stamp.Device))
        return 0;
    kept = { stamp.Device, stamp.Inode };
    // The record's checksum tells the listing confirmed from any other kept since (by another walk, say).
    return quiet.QuietSince(parent, name, kept, view.RecordChecksum(path));
}

bool TWalkIndex::TakeQuiet(
    const std::string& walkPath, TFolderListing& listing, TListingFilter* filter, const std::function<bool()>& goOn)
{
    if (!m_read || !m_tree)
        return false;
    const std::string path = relative(walkPath);
    TIndexedEntryReader reader;
    TIndexedFolderStamp kept;
    if (!reader.Open(m_tree->View(), path, kept) || !fillFromKept(reader, listing, filter, goOn))
        return false;
    keep(path);
    ++m_taken;
    ++m_quiet;
    return true;
}

std::shared_ptr<const TIndexForThreads> TWalkIndex::ForThreads() const
{
    if (!m_read || !m_tree)
        return nullptr;
    auto index = std::make_shared<TIndexForThreads>();
    index->Tree = m_tree;
    index->Base = m_base;
    index->Prefix = m_prefix;
    return index;
}

void TWalkIndex::keep(std::string_view path)
{
    std::size_t row = 0;
    if (!m_tree || !m_tree->View().RowOf(path, row))
        return;
    if (m_kept.size() <= row)
        m_kept.resize(m_tree->View().FolderCount(), 0);
    m_kept[row] = 1;
}

void TWalkIndex::TakenAhead(const std::string& walkPath, std::size_t row)
{
    if (row == kUnknownRow || !m_tree || row >= m_tree->View().FolderCount()) {
        keep(relative(walkPath));
    } else {
        if (m_kept.size() <= row)
            m_kept.resize(m_tree->View().FolderCount(), 0);
        m_kept[row] = 1;
    }
    ++m_taken;
}

void TWalkIndex::Record(const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs,
    const TFolderListing& listing)
{
    if (!m_builder || virtualFs.UntrustedTimes(status.st_dev))
        return;
    m_builder->BeginFolder(relative(walkPath), stampOf(status));
    for (std::size_t i = 0; i < listing.Count(); ++i)
        m_builder->AddEntry(listing.Name(i), listing.Type(i));
    m_builder->EndFolder();
    m_lastHash = m_builder->LastRecordChecksum();
    // A folder listed again as the index holds it changes nothing: a text search, which lists every folder itself,
    // would otherwise write the whole index again after each search.
    if (!m_tree || !m_tree->View().HoldsRecord(relative(walkPath), m_builder->LastRecord(), m_lastHash))
        m_changed = true;
}

void TWalkIndex::End(bool completeDescent)
{
    if (!m_builder)
        return;
    if (m_tree && m_changed) {
        const TListingIndexView& view = m_tree->View();
        const std::vector<std::string_view> paths = view.Paths();
        for (std::size_t row = 0; row < paths.size(); ++row) {
            const std::string_view path = paths[row];
            if (m_builder->Holds(path))
                continue;
            if (row < m_kept.size() && m_kept[row] != 0) {
                if (!view.CopyTo(path, *m_builder))
                    m_changed = true;
                continue;
            }
            // Below the base of a walk that went everywhere, a folder it did not list is no more.
            const bool below = m_prefix.empty() || (std::string(path) + "/").starts_with(m_prefix);
            if (completeDescent && below) {
                m_changed = true;
                continue;
            }
            if (!view.CopyTo(path, *m_builder))
                m_changed = true;
        }
    }
    if (m_changed)
        m_store.Save(m_builder->FinishHead(), m_builder->Records(), m_root);
    m_builder.reset();
    m_tree.reset();
}

} // namespace kelvane
