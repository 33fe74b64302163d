#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/listing_index.h"

namespace kelvane {

/// The folder the index lives in: $XDG_CACHE_HOME/kelvane, or ~/.cache/kelvane when that is not set (or not an
/// absolute path). Empty when neither can be told.
std::string DefaultIndexFolder();

/// One tree's image, mapped from its file for reading; the mapping stays valid while this lives, whatever
/// happens to the file.
class TMappedIndex {
public:
    TMappedIndex(const TMappedIndex&) = delete;
    TMappedIndex& operator=(const TMappedIndex&) = delete;
    ~TMappedIndex();

    const TListingIndexView& View() const { return m_view; }
    std::size_t Bytes() const { return m_size; }

private:
    friend class TIndexStore;
    TMappedIndex() = default;
    void* m_map = nullptr;
    std::size_t m_size = 0;
    TListingIndexView m_view;
};

/// What the index holds of one tree.
struct TIndexedTree {
    std::string Root;
    std::uint64_t Folders = 0;
    std::uint64_t Entries = 0;
    std::uint64_t Bytes = 0;
};

/// The index's files: one per tree, named after its root, written whole to a new file and renamed into place, so
/// that no reader ever sees one half written. Files that are damaged or not this version's read as absent (and
/// are replaced by the next walk). Files and folder are the user's alone (0600, 0700).
class TIndexStore {
public:
    /// The store in `folder` (created when something is saved). `capBytes`: the most its files may take together.
    explicit TIndexStore(std::string folder, std::uint64_t capBytes = kDefaultCapBytes);

    static constexpr std::uint64_t kDefaultCapBytes = std::uint64_t { 512 } << 20;

    /// The tree holding the absolute folder path `path` (ending in "/"): the one of the nearest root at or above
    /// it, mapped, and marked as used now. Null when none is held or its file is damaged.
    std::unique_ptr<TMappedIndex> OpenTreeFor(const std::string& path) const;

    /// Writes `image` as the tree of its root, replacing that tree's file and removing those of trees below the
    /// root (the new one holds them); then removes the least recently used trees while the files take more than
    /// the cap (never the one just written). False when it could not be written.
    bool Save(const std::string& image, const std::string& root) const;
    /// The same with the image in two parts written one after the other (TListingIndexBuilder::FinishHead and
    /// Records), so that a large image is never held twice.
    bool Save(std::string_view head, std::string_view records, const std::string& root) const;

    /// The trees held, most recently used first.
    std::vector<TIndexedTree> Trees() const;

    /// Removes every file of the index; false when one could not be removed.
    bool Forget() const;

    const std::string& Folder() const { return m_folder; }

    /// The file name of the tree of `root`.
    static std::string FileNameFor(const std::string& root);

private:
    struct FileInfo {
        std::string name;
        std::uint64_t bytes;
        std::int64_t usedNs;
    };
    std::vector<FileInfo> files() const;
    bool ensureFolder() const;
    std::unique_ptr<TMappedIndex> map(const std::string& name, bool touch) const;

    std::string m_folder;
    std::uint64_t m_cap;
};

} // namespace kelvane
