#pragma once

#include <unistd.h>
#include <utility>

namespace kelvane {

/// The sole owner of one POSIX file descriptor: it is closed when the owner is destroyed, reset or assigned
/// another. Move-only. A negative value stands for "no descriptor".
class UniqueFd {
public:
    /// Takes ownership of `fd` (-1: owns nothing).
    explicit UniqueFd(int fd = -1) noexcept
        : m_fd(fd)
    {
    }

    /// Closes the descriptor owned, if any.
    ~UniqueFd() { reset(); }

    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    /// Takes over the descriptor of `other`, which is left owning nothing.
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }

    /// Closes the descriptor owned so far, then takes over the one of `other`, which is left owning nothing.
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    /// The descriptor owned, or -1. Ownership stays here.
    int get() const noexcept { return m_fd; }

    /// True while a descriptor is owned.
    bool valid() const noexcept { return m_fd >= 0; }

    /// Gives up ownership without closing: the caller now owns the returned descriptor (-1 when there was none).
    /// For callers that must see the result of close(), e.g. after writing.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

    /// Closes the descriptor owned, if any, then owns `fd`. Resetting to the descriptor already owned keeps it
    /// open.
    void reset(int fd = -1) noexcept
    {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0 && old != fd)
            ::close(old);
    }

private:
    int m_fd;
};

} // namespace kelvane
