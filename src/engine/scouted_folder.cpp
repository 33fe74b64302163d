#include "engine/folder_scout.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "base/sort_text.h"
#include "content/text_in_file.h"
#include "engine/mask_list.h"

namespace kelvane {

namespace {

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

bool TCandidateFilter::KeepsNext(std::string_view name, unsigned char type, std::size_t shared)
{
    constexpr std::size_t kNothingRuledOut = static_cast<std::size_t>(-1);
    if (MayBeFolder(type) || !m_reportFiles || m_masks == nullptr) {
        m_ruledOutBy = kNothingRuledOut;
        return Keeps(name, type);
    }
    // The bytes that ruled out the name before are this one's too: in a folder of names that share their first
    // bytes, most are ruled out without a look.
    if (shared >= m_ruledOutBy)
        return false;
    const std::size_t ruledOutBy = m_masks->RuledOutBy(name);
    if (ruledOutBy > 0) {
        m_ruledOutBy = ruledOutBy;
        return false;
    }
    m_ruledOutBy = kNothingRuledOut;
    return m_masks->MatchesAny(name, m_upperName);
}

bool TCandidateFilter::RulesOutNext(unsigned char type, std::size_t shared)
{
    if (MayBeFolder(type))
        return false;
    // The name asked about last ruled out by its first bytes, this one has them too.
    return !m_reportFiles || (m_masks != nullptr && shared >= m_ruledOutBy);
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
    return Same(fd) && SettledFor(settled);
}

bool TScoutedFolder::Same(int fd) const
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && SameAs(st);
}

bool TScoutedFolder::SameAs(const struct stat& status) const
{
    return S_ISDIR(status.st_mode) && status.st_dev == Device && status.st_ino == Inode
        && sameTime(status.st_mtim, Modified) && sameTime(status.st_ctim, Changed);
}

bool TScoutedFolder::SettledFor(std::chrono::milliseconds settled) const
{
    return olderBy(Modified, settled, ClockBefore) && olderBy(Changed, settled, ClockBefore);
}

bool TScoutedFolder::IsFileToRead(std::size_t index) const
{
    return HasStatus[index] != 0 && !Kinds[index].Folder && Statuses[index].Result != TEntryStatus::Outcome::Vanished;
}

bool TScoutedFolder::Unchanged(int fd) const
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && sameTime(st.st_mtim, Modified) && sameTime(st.st_ctim, Changed);
}

} // namespace kelvane
