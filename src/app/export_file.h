#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// A file that is written whole or not at all: the writes go to a temporary file in the target's folder, which
/// `commit` flushes and renames over the target. Until then the target keeps what it held (or stays absent), and a
/// file that is not committed, because a write failed or the work was given up, leaves nothing behind.
class ExportFile {
public:
    ExportFile() = default;
    /// Removes the temporary file unless it was committed.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    /// Creates the temporary file for `target`. False, with `error()` set, when the target is an existing file
    /// that may not be written or is no regular file, or when its folder takes no new file. A symbolic link as
    /// target stays a link: the file it points to is replaced.
    bool open(const std::string& target);
    /// The temporary file's descriptor, to write to; -1 before a successful open.
    int fd() const { return m_fd; }
    /// Writes all of `bytes` to the temporary file. False, with `error()` set, once a write has failed.
    bool write(std::string_view bytes);
    /// Flushes and closes the temporary file and renames it over the target; an existing target's mode is kept,
    /// a new one gets the usual mode under the process's umask. False, with `error()` set and the temporary file
    /// removed, when any step fails.
    bool commit();
    /// Removes the temporary file (nothing happens after a commit).
    void abandon();
    /// The errno of the step that failed, or 0.
    int error() const { return m_error; }

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    bool m_targetExists = false;
    unsigned m_targetMode = 0;
};

} // namespace kelvane
