#include "content/file_text_memo.h"

#include <sys/stat.h>

namespace kelvane {

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::optional<FileTextMemo::Outcome> FileTextMemo::Recall(const struct stat& status) const
{
    if (status.st_size < kMinSize)
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    const auto found = m_files.find(Key { status.st_dev, status.st_ino });
    if (found == m_files.end())
        return std::nullopt;
    const Entry& entry = found->second;
    // Written to since (or another file on the inode number): read it again.
    if (entry.Size != status.st_size || !sameTime(entry.Modified, status.st_mtim)
        || !sameTime(entry.Changed, status.st_ctim))
        return std::nullopt;
    return entry.Kept;
}

void FileTextMemo::Keep(const struct stat& status, const Outcome& outcome)
{
    if (status.st_size < kMinSize)
        return;
    const std::lock_guard lock(m_mutex);
    const Key key { status.st_dev, status.st_ino };
    const auto found = m_files.find(key);
    if (found == m_files.end() && m_files.size() >= kMaxFiles)
        return;
    Entry& entry = m_files[key];
    entry.Size = status.st_size;
    entry.Modified = status.st_mtim;
    entry.Changed = status.st_ctim;
    entry.Kept = outcome;
}

} // namespace kelvane
