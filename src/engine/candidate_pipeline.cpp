#include "engine/candidate_pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/trim_text.h"
#include "content/text_hit.h"
#include "content/upper_case.h"
#include "engine/ascii_text.h"
#include "engine/file_attribute.h"
#include "engine/file_searcher.h"
#include "engine/find_element.h"
#include "engine/folder_access.h"
#include "engine/mask_list.h"
#include "engine/search_request.h"
#include "engine/shortcut_readers.h"

namespace kelvane {

void FillRecordStatus(TKvFindElement& record, const TFindData& data, bool isFolder)
{
    record.Size = isFolder ? scFolder : static_cast<std::int64_t>(data.Size);
    record.ModifiedTime = data.LastWriteTime;
    record.CreatedTime = data.CreationTime;
    record.AccessedTime = data.LastAccessTime;
    record.StatusUnknown = data.StatusUnknown;
    record.SetAttr(data.Attr);
}

TRecheckOutcome RecheckRecord(int folderFd, TKvFindElement& record, bool targetMode, std::int64_t* ownSize)
{
    // A member of an archive shows its archive's status, and is there as long as its archive is.
    const std::string_view archive = record.ArchivePath();
    const bool member = !archive.empty();
    const std::string name(member ? archive.substr(archive.rfind('/') + 1) : record.FileName());
    // The listing's type is not at hand: the entry is classified from its own status, as for a file system that
    // lists no types.
    TEntryKind kind;
    const TEntryStatus status = ReadUnlistedEntry(folderFd, name.c_str(), kind);
    if (status.Result == TEntryStatus::Outcome::Vanished)
        return TRecheckOutcome::Gone;
    // A listed entry whose status is unknown keeps the kind its listing gave; a folder in place of a file is another
    // entry under the same name.
    const bool isFolder = status.Result == TEntryStatus::Outcome::Unknown ? record.IsDir : kind.Folder;
    if (isFolder != record.IsDir)
        return TRecheckOutcome::Gone;

    TFindData data;
    SetFindData(data, name, kind, status);
    const std::int64_t size = record.Size;
    const TFileTime modified = record.ModifiedTime;
    const TFileTime created = record.CreatedTime;
    const TFileTime accessed = record.AccessedTime;
    const bool unknown = record.StatusUnknown;
    const std::uint32_t attr = record.Attr();
    FillRecordStatus(record, data, isFolder);
    if (member)
        record.SetAttr(record.Attr() | faInArchive);
    if (ownSize != nullptr)
        *ownSize = record.Size;
    if (targetMode)
        record.Size = size;
    const bool same = record.Size == size && record.ModifiedTime == modified && record.CreatedTime == created
        && record.StatusUnknown == unknown && record.Attr() == attr;
    // Reading an entry is no change of it (the search itself reads the files it searches): an access time that
    // moved alone stays as it was found.
    if (same)
        record.AccessedTime = accessed;
    return same ? TRecheckOutcome::Unchanged : TRecheckOutcome::Changed;
}

TCandidatePipeline::TCandidatePipeline() = default;

TCandidatePipeline::~TCandidatePipeline() = default;

void TCandidatePipeline::Begin(
    const TPreparedSearch& search, const TLiveOptions& live, std::function<void()> shellLinkRead)
{
    m_search = &search;
    m_live = &live;
    m_shellLinkRead = std::move(shellLinkRead);
    m_nameMasks.reset();
    if (search.FilterNameMode) {
        // In a folder of shortcuts the user's masks apply to the names; the walk itself takes the shortcuts.
        std::string upperMasks;
        Utf8UpperCase(search.MaskText, upperMasks);
        auto nameMasks = std::make_unique<TMaskList>(upperMasks, ';');
        if (!nameMasks->Empty())
            m_nameMasks = std::move(nameMasks);
    }
}

void TCandidatePipeline::End() noexcept
{
    m_nameMasks.reset();
    m_shellLinkRead = nullptr;
    m_search = nullptr;
    m_live = nullptr;
}

bool TCandidatePipeline::Judge(const TCandidate& candidate, std::int32_t nr, TextHit found, TKvFindElement& record)
{
    const TPreparedSearch& search = *m_search;
    const TFindData& data = candidate.Data;
    record.Reset();
    record.Nr = nr;
    record.SetEntry(candidate.Folder, data.Name, candidate.IsFolder);
    FillRecordStatus(record, data, candidate.IsFolder);
    if (found.Found()) {
        record.SetPreview(std::move(found.Preview), found.HitStart, found.HitLength);
        if (!found.Hits.empty()) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> hits;
            for (const TextHit::Range& range : found.Hits)
                hits.emplace_back(range.Start, range.Length);
            record.SetPreviewHits(hits);
        }
    }

    // The filters are read afresh for every candidate: the window may change them while the walk runs.
    if (search.FilterActive && !m_live->Filters.Passes(record))
        return false;
    if (search.FilterNameMode && m_nameMasks && !m_nameMasks->MatchesAny(record.Name()))
        return false;
    if (search.TargetMode && !describeShortcutTarget(candidate, record))
        return false;
    return true;
}

bool TCandidatePipeline::describeShortcutTarget(const TCandidate& candidate, TKvFindElement& record)
{
    // A folder keeps its whole name in Name: it has no extension, whatever its name.
    const std::string_view ext = record.Ext();
    // The shortcut is read from its folder's handle, as the text search reads files.
    const int folderFd = candidate.FolderFd;
    const char* name = candidate.Data.Name.c_str();
    const bool followLink = candidate.Data.IsSymLink;
    // A desktop entry is described as the kind of shortcut its target makes it.
    std::string target;
    bool internetShortcut = SameAsciiText(ext, ".URL");
    bool shellLink = SameAsciiText(ext, ".LNK");
    if (SameAsciiText(ext, ".DESKTOP")) {
        TDesktopTarget entry = ReadDesktopTarget(folderFd, name, followLink);
        internetShortcut = entry.kind == TDesktopTarget::Kind::Url;
        shellLink = !internetShortcut;
        target = std::move(entry.target);
    } else if (internetShortcut) {
        target = ReadUrlTarget(folderFd, name, followLink);
    } else if (shellLink) {
        target = ReadLnkTarget(folderFd, name, followLink);
    }

    if (internetShortcut) {
        record.SetTarget(std::move(target));
        record.SetTargetExists(std::string());
        record.Size = scInternetShortcut;
        return true;
    }
    if (!shellLink) {
        record.SetTarget("<not shortcut>");
        record.SetTargetExists("--");
        record.Size = scNotShortcut;
        return true;
    }

    // A relative target is relative to the folder of its shortcut, whose handle the walk holds. A path holds no NUL
    // byte: a target that does (a file URL's "%00") names nothing, not the path the system would read up to it.
    const bool targetBlank = TrimBlanksAndControls(target).empty();
    struct stat st { };
    const bool found = !targetBlank && target.find('\0') == std::string::npos
        && ::fstatat(target.front() == '/' ? AT_FDCWD : folderFd, target.c_str(), &st, 0) == 0;
    const bool isFolder = found && S_ISDIR(st.st_mode);
    std::string exists = found ? "t" : "false";
    if (targetBlank) {
        exists.clear();
        record.Size = scTargetEmpty;
    } else if (isFolder) {
        record.Size = scFolder;
    } else {
        record.Size = found ? static_cast<std::int64_t>(st.st_size) : scTargetMissing;
    }
    record.SetTarget(std::move(target));
    record.SetTargetExists(std::move(exists));
    const bool dropped = isFolder && m_live->ExcludeExistingDirTargets;

    if (m_shellLinkRead)
        m_shellLinkRead();
    return !dropped;
}

} // namespace kelvane
