#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvane::testing {

/// Removes the entry `name` of the open folder `parentFd` and, for a folder, everything below it, giving each
/// folder its owner's rights back first. Everything is reached from folder handles, one name at a time and without
/// recursion, so a tree deeper than any path can be long (a chain of a hundred thousand folders) is removed too; a
/// link is removed, never followed. What cannot be removed is left.
void RemoveTree(int parentFd, const std::string& name);

/// One item of a test tree, relative to the tree's root. Folders end in "/".
struct TreeItem {
    std::string path;
    std::uint64_t size = 0;                 // files: size in bytes (sparse when large)
    std::optional<mode_t> mode;             // permission bits to set last
    std::optional<std::int64_t> mtime;      // seconds since the Unix epoch
    std::optional<std::int64_t> atime;
    std::string linkTarget;                 // non-empty: a symbolic link to this text
    enum class Kind { Auto, Fifo, Socket } kind = Kind::Auto;
    std::string content;                    // files: written as is (size then ignored)
};

/// A temporary folder filled from a list of items; removed (after restoring permissions) when it goes away.
class TempTree {
public:
    TempTree();
    explicit TempTree(std::initializer_list<TreeItem> items);
    /// Asks for the tree in a memory file system (/dev/shm) when there is one, else in the temporary folder: for
    /// a hundred thousand folders, which a disk that discards freed blocks takes many seconds to make and remove.
    struct InMemory { };
    explicit TempTree(InMemory);
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    /// The root folder, without a trailing "/".
    const std::string& root() const { return m_root; }
    /// root() + "/" + relative.
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    void add(const TreeItem& item);

    /// One name in a folder of a chain: a file with `content`, or with a name ending in "/" an empty folder.
    struct ChainEntry {
        std::string name;
        std::string content;
    };
    /// Nests a folder of each name of `chain` (made unless it exists) inside the one before, starting in the tree's
    /// folder `under` ("" for the root), and puts the entries of `entries[depth]` into the folder at that depth
    /// (1: the first folder of the chain). Everything is made from folder handles, so the chain may be deeper than
    /// any path can be long (every path below a depth of about 4096 / name length is).
    void addChain(const std::string& under, const std::vector<std::string>& chain,
        const std::map<std::size_t, std::vector<ChainEntry>>& entries);

private:
    std::string m_root;
};

} // namespace kelvane::testing
