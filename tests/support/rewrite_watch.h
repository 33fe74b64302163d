#pragma once

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kelvane::testing {

/// Counts the files renamed onto one name in a folder, from the moment it is made: a file rewritten through a
/// temporary file that is renamed over it counts once per rewrite, whatever the program that does it. Events are
/// taken from the kernel's file-system notifications (inotify), so the program watched needs no seam.
class RewriteWatch {
public:
    RewriteWatch(const std::string& folder, std::string name)
        : m_name(std::move(name))
        , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The moves from the temporary names are watched too: the kernel merges a queued event with an equal one
        // that follows it, and the two kinds keep the renames onto the name apart.
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    }
    ~RewriteWatch() { ::close(m_fd); }
    RewriteWatch(const RewriteWatch&) = delete;
    RewriteWatch& operator=(const RewriteWatch&) = delete;

    /// The renames onto the name seen so far (the events already queued are read now).
    int count()
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && m_name == event->name)
                    ++m_count;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    std::string m_name;
    int m_fd;
    int m_count = 0;
};

} // namespace kelvane::testing
