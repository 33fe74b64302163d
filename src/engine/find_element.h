#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/date_time.h"
#include "engine/file_attribute.h"

namespace kelvane {

/// Size codes: negative values of a record's `Size` that stand for something other than a byte count.
enum SizeCode : std::int64_t {
    scTargetMissing = -1,
    scTargetEmpty = -2,
    scFolder = -3,
    scNotShortcut = -4,
    scInternetShortcut = -5,
};

/// One result of a search. Names and folder texts point into the owning TResultList's text store (or, for the
/// record being built, into the walker's buffers), so a record costs a few dozen bytes; the rarely used texts
/// (shortcut target, target-exists text, preview) live in a side block that exists only when one is set.
class TKvFindElement {
public:
    TKvFindElement() = default;
    TKvFindElement(TKvFindElement&&) noexcept = default;
    TKvFindElement& operator=(TKvFindElement&&) noexcept = default;
    TKvFindElement(const TKvFindElement&) = delete;
    TKvFindElement& operator=(const TKvFindElement&) = delete;

    std::int32_t Nr = 0;
    bool IsDir = false;
    /// The entry was listed but its status could not be read (a folder that may be listed but not entered): its
    /// size (a file's; a folder's is scFolder all the same), attributes and times are unknown, their cells stay
    /// empty and every size, time or attribute filter that is on rejects it.
    bool StatusUnknown = false;
    std::int64_t Size = 0;
    TFileTime CreatedTime = 0;
    TFileTime AccessedTime = 0;
    TFileTime ModifiedTime = 0;

    /// Points the record at an entry: its folder (ending in "/") and its whole name. Files split the name
    /// at its last "." into `Name` and `Ext`; folders keep the whole name in `Name`. The texts are not copied.
    void SetEntry(std::string_view folder, std::string_view fileName, bool isDir);

    std::string_view Name() const { return { m_name, m_extStart }; }
    std::string_view Ext() const { return { m_name + m_extStart, static_cast<std::size_t>(m_nameLength - m_extStart) }; }
    /// The whole entry name (`Name` + `Ext`).
    std::string_view FileName() const { return { m_name, m_nameLength }; }
    std::string_view Folder() const { return { m_folder, m_folderLength }; }
    /// `Folder` + `Name` + `Ext`: the path the result shows.
    std::string FullPath() const;
    /// A member of an archive (attribute faInArchive): the archive's path, with which `Folder` begins; else empty.
    std::string_view ArchivePath() const
    {
        return m_extras ? Folder().substr(0, std::min<std::size_t>(m_extras->archiveLength, m_folderLength))
                        : std::string_view();
    }
    /// The path the commands on the result act on: the archive's for a member of one, else FullPath.
    std::string ActionPath() const { return ArchivePath().empty() ? FullPath() : std::string(ArchivePath()); }
    /// Marks the record as a member of the archive whose path is the first `length` bytes of `Folder`.
    void SetArchiveLength(std::uint32_t length) { extras().archiveLength = length; }

    std::uint32_t Attr() const { return m_attr; }
    void SetAttr(std::uint32_t attr) { m_attr = static_cast<std::uint8_t>(attr); }
    /// Attribute letters in the order D, H, R, S, A, Z (a member of an archive); empty when the status is unknown.
    std::string AttrText() const;

    TDateTime Created() const { return FileTimeToLocalDateTime(CreatedTime); }
    TDateTime Accessed() const { return FileTimeToLocalDateTime(AccessedTime); }
    TDateTime Modified() const { return FileTimeToLocalDateTime(ModifiedTime); }

    std::string_view Target() const { return m_extras ? std::string_view(m_extras->target) : std::string_view(); }
    std::string_view TargetExists() const { return m_extras ? std::string_view(m_extras->targetExists) : std::string_view(); }
    std::string_view Preview() const { return m_extras ? std::string_view(m_extras->preview) : std::string_view(); }
    /// The text found: bytes [PreviewHitStart, PreviewHitStart + PreviewHitLength) of `Preview` (both 0 without a
    /// preview, or when the preview does not reach the hit).
    std::uint32_t PreviewHitStart() const { return m_extras ? m_extras->hitStart : 0; }
    std::uint32_t PreviewHitLength() const { return m_extras ? m_extras->hitLength : 0; }
    /// A query's hits in `Preview` (bytes [first, first + second)): the first hit of each term that must occur
    /// that the preview holds, in the query's order. Empty for a single text.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& PreviewHits() const;
    void SetTarget(std::string text) { extras().target = std::move(text); }
    void SetTargetExists(std::string text) { extras().targetExists = std::move(text); }
    /// Sets the preview and where in it the text found lies (`hitStart`, `hitLength` in its bytes), cut to the
    /// preview.
    void SetPreview(std::string text, std::uint32_t hitStart = 0, std::uint32_t hitLength = 0);
    /// Sets a query's hits in the preview set last, each cut to it.
    void SetPreviewHits(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits);

    /// Forgets everything, ready to be built again.
    void Reset() { *this = TKvFindElement(); }

private:
    friend class TResultList;
    struct Extras {
        std::string target;
        std::string targetExists;
        std::string preview;
        // The preview's hit: the allocator gives the block the same chunk with it as without it.
        std::uint32_t hitStart = 0;
        std::uint32_t hitLength = 0;
        // A member of an archive: the length of the archive's path at the start of the folder.
        std::uint32_t archiveLength = 0;
        // A query's hits: only a query's results pay for them.
        std::unique_ptr<std::vector<std::pair<std::uint32_t, std::uint32_t>>> hits;
    };
    Extras& extras();

    const char* m_name = "";
    const char* m_folder = "";
    std::unique_ptr<Extras> m_extras;
    std::uint32_t m_folderLength = 0;
    std::uint16_t m_nameLength = 0;
    std::uint16_t m_extStart = 0;
    std::uint8_t m_attr = 0;
};

/// The ordered list of results; owns its records and the texts they point into.
/// Records never move in memory; the order is a list of pointers, so sorting moves pointers only.
class TResultList {
public:
    TResultList() = default;
    TResultList(const TResultList&) = delete;
    TResultList& operator=(const TResultList&) = delete;

    std::size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    TKvFindElement& operator[](std::size_t index) { return *m_items[index]; }
    const TKvFindElement& operator[](std::size_t index) const { return *m_items[index]; }

    /// Takes over `record`, copying its name and folder texts into the list's own store (a folder shared
    /// with the previous record is stored once). Returns the stored record.
    TKvFindElement& Append(TKvFindElement&& record);

    /// Points `record` (one of this list's) at the entry `fileName` of `folder` (ending in "/"), the kind staying, as
    /// when the entry was renamed or moved: the texts are copied into the list's store, the old ones stay there until
    /// the next Clear.
    void MoveEntry(TKvFindElement& record, std::string_view folder, std::string_view fileName);
    /// Points `record`, a member of an archive (one of this list's), at the same member of the archive `archivePath`,
    /// as when its archive was renamed or moved: its folder becomes that path followed by the member's folder inside.
    void MoveArchive(TKvFindElement& record, std::string_view archivePath);

    /// Releases every record and the texts they point into; the list stays usable (and the same object). The first
    /// block of records and of text stay for the records to come, so that a list filled and cleared again and
    /// again (a batch on its way to be written) does not ask for memory each time.
    void Clear();

    /// Takes the record at `index` out of the order; the records after it move up by one. Its storage goes with
    /// the next Clear. An index outside the list is ignored.
    void RemoveAt(std::size_t index);

    /// Gives the record at `index` a new entry name in its folder (after the entry was renamed on disk), stored in
    /// the list's own store and split as `SetEntry` splits it. An index outside the list is ignored.
    void RenameAt(std::size_t index, std::string_view fileName);

    /// The order of the records, for sorting in place.
    std::vector<TKvFindElement*>& Items() { return m_items; }
    const std::vector<TKvFindElement*>& Items() const { return m_items; }

private:
    const char* storeText(std::string_view text);
    /// A place for one more record, in a block of its own kind: records never move.
    TKvFindElement& newRecord();

    static constexpr std::size_t kBlockRecords = 256;
    std::vector<std::unique_ptr<TKvFindElement[]>> m_blocks;
    // The records in use in the last block.
    std::size_t m_blockUsed = kBlockRecords;
    std::vector<TKvFindElement*> m_items;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::vector<std::size_t> m_chunkSizes;
    char* m_chunkPos = nullptr;
    std::size_t m_chunkLeft = 0;
    std::string_view m_lastFolder;
};

} // namespace kelvane
