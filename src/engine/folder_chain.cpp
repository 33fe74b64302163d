#include "engine/folder_chain.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

TFileSearcher::FolderChain::FolderChain(int limit, int& watchedFd, std::size_t& reopened)
    : m_limit(static_cast<std::size_t>(std::max(limit, 1)))
    , m_window(m_limit > 2 * kSpread ? m_limit - kSpread : std::max<std::size_t>(m_limit / 2, 1))
    , m_watchedFd(watchedFd)
    , m_reopened(reopened)
{
}

void TFileSearcher::FolderChain::push(const char* name, TOpenedFolder folder, std::size_t pathLength)
{
    Level& level = m_levels.emplace_back();
    level.name = name;
    level.fd = std::move(folder.Fd);
    level.wasOpened = level.fd.valid();
    level.pathLength = pathLength;
    if (m_levels.size() > 1 && level.fd.valid()) {
        m_held.push_back(m_levels.size() - 1);
        if (!m_tableGrown && m_held.size() > kSpread && m_limit > m_held.size()) {
            m_tableGrown = true;
            growHandleTable(level.fd.get(), level.fd.get() + static_cast<int>(m_limit - m_held.size()) + 1);
        }
    }
    trim(0);
}

void TFileSearcher::FolderChain::pushUnopened(
    const char* name, const FolderIdentity& identity, std::size_t pathLength, bool quiet)
{
    Level& level = m_levels.emplace_back();
    level.name = name;
    level.identity = identity;
    level.identified = true;
    level.quiet = quiet;
    level.pathLength = pathLength;
}

void TFileSearcher::FolderChain::adopt(UniqueFd fd)
{
    Level& level = m_levels.back();
    level.fd = std::move(fd);
    level.wasOpened = true;
    if (m_levels.size() > 1 && level.fd.valid())
        m_held.push_back(m_levels.size() - 1);
    trim(0);
}

void TFileSearcher::FolderChain::pop()
{
    Level& level = m_levels.back();
    if (level.fd.valid() && m_levels.size() > 1)
        m_held.pop_back();
    close(level.fd);
    m_levels.pop_back();
}

int TFileSearcher::FolderChain::nearestHeld(int level, int& heldLevel) const
{
    if (held(level)) {
        heldLevel = level;
    } else {
        // The deepest handle held lies above `level` (the base's, if none).
        heldLevel = m_held.empty() ? 0 : static_cast<int>(m_held.back());
    }
    return m_levels[static_cast<std::size_t>(heldLevel)].fd.get();
}

int TFileSearcher::FolderChain::handle(int level, int& error)
{
    error = 0;
    Level& target = m_levels[static_cast<std::size_t>(level)];
    if (target.fd.valid())
        return target.fd.get();
    // The nearest ancestor held: the deepest handle held lies above `level` (the base's, if none).
    const std::size_t from = m_held.empty() ? 0 : m_held.back();
    // Each folder from there down is opened and kept as if the walk came down to it now; those it would let go
    // are closed on the way.
    int at = m_levels[from].fd.get();
    for (std::size_t step = from + 1; step <= static_cast<std::size_t>(level); ++step) {
        Level& next = m_levels[step];
        UniqueFd fd(::openat(at, next.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.wasOpened)
            ++m_reopened;
        if (!fd.valid()) {
            error = errno;
            return -1;
        }
        if (!(next.quiet && !next.wasOpened) && (!next.identified || !next.identity.Is(fd.get()))) {
            // Another folder under the same name: the one the walk was in is no longer there.
            error = ENOENT;
            return -1;
        }
        next.fd = std::move(fd);
        next.wasOpened = true;
        at = next.fd.get();
        m_held.push_back(step);
        trim(static_cast<std::size_t>(level) - step);
    }
    return target.fd.get();
}

// The system grows a process's table of open files by doubling it, and while threads share the table each
// growth waits for them all to pass a quiet point (some 20 ms): a walk going down thousands of levels would wait
// at every doubling. Once it is deeper than a few dozen levels the table is grown at once to hold `highest`, by a
// copy of the open handle `fd` there.
void TFileSearcher::FolderChain::growHandleTable(int fd, int highest)
{
    const int probe = ::fcntl(fd, F_DUPFD_CLOEXEC, highest);
    if (probe >= 0)
        ::close(probe);
}

void TFileSearcher::FolderChain::close(UniqueFd& fd)
{
    if (fd.valid() && fd.get() == m_watchedFd)
        m_watchedFd = -1;
    if (m_closer != nullptr && fd.valid())
        m_closer->CloseLater(std::move(fd));
    else if (m_indexedCloser != nullptr && fd.valid())
        m_indexedCloser->CloseLater(std::move(fd));
    fd.reset();
}

// Closes handles (the base's and the deepest ones' excepted, and the one opened last) while more than the
// limit are held, noting first which folders they are. The handle let go is the one whose loss leaves the
// smallest gap between the handles around it for its height above the deepest folder, so that the gaps grow
// with the height: the walk coming back up then opens few folders again at each step. `below` is how far
// the deepest folder the walk is in lies below the deepest one held (while it is being reached again).
void TFileSearcher::FolderChain::trim(std::size_t below)
{
    while (m_held.size() > m_limit) {
        const std::size_t deepest = m_held.back() + below;
        std::size_t victim = m_held.size();
        double smallest = 0;
        // The last one held is the one opened last, in the window of the deepest or not.
        for (std::size_t k = 0; k + 1 < m_held.size(); ++k) {
            if (deepest - m_held[k] < m_window)
                break;
            const std::size_t above = k == 0 ? 0 : m_held[k - 1];
            const std::size_t next = m_held[k + 1];
            const double gap = static_cast<double>(next - above) / static_cast<double>(deepest - next + 1);
            if (victim == m_held.size() || gap < smallest) {
                victim = k;
                smallest = gap;
            }
        }
        if (victim == m_held.size())
            return;
        Level& level = m_levels[m_held[victim]];
        if (!level.identified)
            level.identified = level.identity.Read(level.fd.get());
        close(level.fd);
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(victim));
    }
}

} // namespace kelvane
