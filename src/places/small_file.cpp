#include "places/small_file.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace kelvane {

namespace {

// Opens a regular file for reading, with its status. What is not a regular file is not opened at all: opening a
// device may act on it, and opening a FIFO waits for a writer. The status is looked at again on the open handle,
// since the entry may have been swapped in between; O_NONBLOCK keeps such a FIFO from stopping the reader.
UniqueFd openRegularFile(int dirFd, const char* name, bool followLink, struct stat& st)
{
    if (::fstatat(dirFd, name, &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    UniqueFd file(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    return file;
}

// Reads up to `content.size()` bytes; the string keeps what was read.
bool readInto(int fd, std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            content.resize(done);
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return true;
}

} // namespace

std::optional<std::string> ReadSmallFile(int dirFd, const char* name, bool followLink, std::size_t maxBytes)
{
    struct stat st { };
    const UniqueFd file = openRegularFile(dirFd, name, followLink, st);
    if (!file.valid() || static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size));
    // A failed read ends the content where it stopped, as a file that shrank would.
    readInto(file.get(), content);
    return content;
}

std::optional<std::string> ReadFileStart(int dirFd, const char* name, bool followLink, std::size_t maxBytes)
{
    struct stat st { };
    const UniqueFd file = openRegularFile(dirFd, name, followLink, st);
    if (!file.valid())
        return std::nullopt;
    std::string content;
    content.resize(static_cast<std::uint64_t>(st.st_size) < maxBytes ? static_cast<std::size_t>(st.st_size) : maxBytes);
    // A file that grew since its status was read gives no more than its size then: enough for a look at its start.
    if (!readInto(file.get(), content))
        return std::nullopt;
    return content;
}

} // namespace kelvane
