#include "app/export_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

// The file the export replaces: a symbolic link stays a link, and the file it points to gets the new content.
std::string replacedPath(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

} // namespace

ExportFile::~ExportFile() { abandon(); }

bool ExportFile::open(const std::string& target)
{
    abandon();
    m_error = 0;
    m_target = replacedPath(target);
    struct stat st { };
    m_targetExists = ::stat(m_target.c_str(), &st) == 0;
    if (!m_targetExists && errno != ENOENT) {
        m_error = errno;
        return false;
    }
    if (m_targetExists) {
        // A rename only needs a writable folder: a file its owner made read-only must stay as it is, and a
        // device or a folder is not replaced by a file.
        if (S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            m_error = EINVAL;
            return false;
        }
        if (::access(m_target.c_str(), W_OK) != 0) {
            m_error = errno;
            return false;
        }
        m_targetMode = st.st_mode & 07777;
    }
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = m_target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Created with the usual mode, so that the umask applies to a new file.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_error = errno;
        m_temporary.clear();
        return false;
    }
    return true;
}

bool ExportFile::write(std::string_view bytes)
{
    if (m_fd < 0 || m_error != 0) {
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (done >= 0) {
            written += static_cast<std::size_t>(done);
        } else if (errno != EINTR) {
            m_error = errno;
            return false;
        }
    }
    return true;
}

bool ExportFile::commit()
{
    // After a failed write the file is incomplete: it never takes the target's place.
    if (m_error != 0) {
        abandon();
        return false;
    }
    if (m_fd < 0) {
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    bool ok = true;
    if (m_targetExists && ::fchmod(m_fd, m_targetMode) != 0)
        ok = false;
    // Flushed before the rename, so that a crash leaves either the old file or the whole new one.
    if (ok && ::fsync(m_fd) != 0)
        ok = false;
    if (!ok)
        m_error = errno;
    // A write error may show up only at the close: then the old file must stay.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && ok) {
        m_error = errno;
        ok = false;
    }
    if (ok && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(m_temporary.c_str());
    }
    m_temporary.clear();
    return ok;
}

void ExportFile::abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace kelvane
