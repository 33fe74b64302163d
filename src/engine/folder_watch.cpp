#include "engine/folder_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "engine/folder_access.h"

namespace kelvane {

namespace {

// Everything that changes what a row shows: the entry's status, its contents' size, its name and its being there.
// Reading an entry changes only its access time, which is left to the next search: every read would be an event.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Room for many events at once: each takes its header and a name of at most 255 bytes, usually far less.
constexpr std::size_t kBufferSize = 64 * 1024;

} // namespace

FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch() = default;

FolderWatch::AddOutcome FolderWatch::Add(const std::string& folder, std::uint32_t tag)
{
    if (m_limitReached)
        return AddOutcome::LimitReached;
    if (m_watchLimit != 0 && m_tags.size() >= m_watchLimit) {
        m_limitReached = true;
        return AddOutcome::LimitReached;
    }
    if (!m_fd.valid()) {
        m_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        // Out of inotify instances (fs.inotify.max_user_instances): as good as no watch left.
        if (!m_fd.valid()) {
            m_limitReached = true;
            return AddOutcome::LimitReached;
        }
    }
    int wd = ::inotify_add_watch(m_fd.get(), folder.empty() ? "." : folder.c_str(), kWatchMask);
    if (wd < 0 && errno == ENAMETOOLONG) {
        // The handle's name in /proc leads to the folder whatever the length of its path.
        const TOpenedFolder opened = OpenBaseFolder(folder);
        if (!opened.Fd.valid()) {
            errno = opened.Error;
        } else {
            const std::string byHandle = "/proc/self/fd/" + std::to_string(opened.Fd.get());
            wd = ::inotify_add_watch(m_fd.get(), byHandle.c_str(), kWatchMask);
        }
    }
    if (wd < 0) {
        switch (errno) {
        case ENOSPC:
            m_limitReached = true;
            return AddOutcome::LimitReached;
        case ENOENT:
        case ENOTDIR:
            return AddOutcome::Missing;
        default:
            return AddOutcome::Failed;
        }
    }
    std::vector<std::uint32_t>& tags = m_tags[wd];
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
    return AddOutcome::Added;
}

void FolderWatch::ReadEvents(std::vector<FolderEvent>& events)
{
    if (!m_fd.valid())
        return;
    if (m_buffer.size() < kBufferSize)
        m_buffer.resize(kBufferSize);
    for (;;) {
        const ssize_t got = ::read(m_fd.get(), m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event header {};
            std::memcpy(&header, m_buffer.data() + at, sizeof header);
            const char* nameStart = m_buffer.data() + at + sizeof header;
            // The name is padded with NUL bytes to its field's length.
            const std::string name(nameStart, ::strnlen(nameStart, header.len));
            at += sizeof header + header.len;

            if (header.mask & IN_Q_OVERFLOW) {
                events.push_back({ FolderEvent::Kind::Overflow, 0, std::string(), 0 });
                continue;
            }
            const auto found = m_tags.find(header.wd);
            if (found == m_tags.end())
                continue; // a folder already let go
            FolderEvent::Kind kind = FolderEvent::Kind::Changed;
            if (header.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                kind = FolderEvent::Kind::FolderGone;
            } else if (header.mask & IN_DELETE) {
                kind = FolderEvent::Kind::Removed;
            } else if (header.mask & IN_MOVED_FROM) {
                kind = FolderEvent::Kind::MovedFrom;
            } else if (header.mask & IN_MOVED_TO) {
                kind = FolderEvent::Kind::MovedTo;
            }
            for (const std::uint32_t tag : found->second)
                events.push_back(
                    { kind, tag, kind == FolderEvent::Kind::FolderGone ? std::string() : name, header.cookie });
            if (kind == FolderEvent::Kind::FolderGone) {
                // A moved folder's watch would go on reporting its entries under the old path: it is let go at once.
                if ((header.mask & IN_IGNORED) == 0)
                    ::inotify_rm_watch(m_fd.get(), header.wd);
                m_tags.erase(found);
            }
        }
    }
}

UniqueFd FolderWatch::ReleaseHandle()
{
    UniqueFd handle = std::move(m_fd);
    Release();
    return handle;
}

void FolderWatch::Release()
{
    // Closing the handle ends every watch at once.
    m_fd.reset();
    m_tags.clear();
    m_limitReached = false;
}

} // namespace kelvane
