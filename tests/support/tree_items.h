#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "temp_tree.h"

namespace kelvane::testing {

// Short builders for tree items: the fixture's aggregate has more members than a test needs to name.

inline TreeItem FileItem(std::string path, std::uint64_t size = 0)
{
    TreeItem item;
    item.path = std::move(path);
    item.size = size;
    return item;
}

inline TreeItem ContentItem(std::string path, std::string content)
{
    TreeItem item;
    item.path = std::move(path);
    item.content = std::move(content);
    return item;
}

/// A folder; the trailing "/" is added when missing.
inline TreeItem FolderItem(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    TreeItem item;
    item.path = std::move(path);
    return item;
}

inline TreeItem LinkItem(std::string path, std::string target)
{
    TreeItem item;
    item.path = std::move(path);
    item.linkTarget = std::move(target);
    return item;
}

inline TreeItem FifoItem(std::string path)
{
    TreeItem item;
    item.path = std::move(path);
    item.kind = TreeItem::Kind::Fifo;
    return item;
}

inline TreeItem SocketItem(std::string path)
{
    TreeItem item;
    item.path = std::move(path);
    item.kind = TreeItem::Kind::Socket;
    return item;
}

inline TreeItem WithMode(TreeItem item, mode_t mode)
{
    item.mode = mode;
    return item;
}

/// Sets the last-write and last-access times (seconds since the Unix epoch).
inline TreeItem WithTimes(TreeItem item, std::int64_t mtime, std::int64_t atime)
{
    item.mtime = mtime;
    item.atime = atime;
    return item;
}

} // namespace kelvane::testing
