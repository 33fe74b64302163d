#include "engine/kv_file_searcher.h"

#include "content/upper_case.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"

namespace kelvane {

TKvFileSearcher::TKvFileSearcher()
    : Results(std::make_unique<TResultList>())
{
}

TKvFileSearcher::~TKvFileSearcher() = default;

std::string TKvFileSearcher::ProgressText(const std::string& path) const
{
    return " (" + std::to_string(ResultCount()) + ") " + path;
}

void TKvFileSearcher::RunWalk(const TSearchRequest& request)
{
    if (Running())
        throw TKvError("EFileSearcherError", "The file searcher is already searching!");
    ReportFolders = request.Folders;
    ReportFiles = request.Files;
    Stopped = false;
    StatusPath = request.BaseFolder;
    EntryCount = 0;
    if (!Results)
        Results = std::make_unique<TResultList>();

    std::string walkMasks = request.MaskText;
    if (FilterNameMode) {
        // In a folder of shortcuts the user's masks apply to the names; the walk itself takes the shortcuts.
        std::string upperMasks;
        Utf8UpperCase(request.MaskText, upperMasks);
        auto nameMasks = std::make_unique<TMaskList>(upperMasks, ';');
        if (!nameMasks->Empty())
            NameMasks = std::move(nameMasks);
        walkMasks = kShortcutMasks;
    }

    struct ReleaseNameMasks {
        TKvFileSearcher& searcher;
        ~ReleaseNameMasks() { searcher.NameMasks.reset(); }
    } release { *this };

    Walk(request.BaseFolder, walkMasks, request.Subfolders, request.Excluded, ';');
}

void TKvFileSearcher::FolderEnter() { }

void TKvFileSearcher::EntryVisited()
{
    ++EntryCount;
    if (EntryCount % 500 == 0) {
        StatusPath = EntryPath();
        if (OnProgressText)
            OnProgressText(ProgressText(StatusPath));
    }
    if (EntryCount % 100 == 0 && OnProcessMessages)
        OnProcessMessages();
}

void TKvFileSearcher::EntryMatched()
{
    // The candidate's road: build the record, let each test reject it, keep what survives.
    Current.Reset();
    bool rejected = false;
    const bool isFolder = EntryIsFolder();

    // The content search (a text inside files) takes its place here, before the record is filled.

    if (!rejected) {
        const TFindData& data = FindData();
        Current.Nr = static_cast<std::int32_t>(ResultCount() + 1);
        Current.SetEntry(FolderPath(), data.Name, isFolder);
        Current.Size = isFolder ? scFolder : static_cast<std::int64_t>(data.Size);
        Current.ModifiedTime = data.LastWriteTime;
        Current.CreatedTime = data.CreationTime;
        Current.AccessedTime = data.LastAccessTime;
        Current.SetAttr(data.Attr);
    }

    // The result filters (size, times, attributes) take their place here.

    if (!rejected && FilterNameMode && NameMasks)
        rejected = !NameMasks->MatchesAny(Current.Name());

    // The shortcut targets of 'View target' mode take their place here.

    if (rejected)
        return;
    Results->Append(std::move(Current));
    const std::size_t count = Results->Count();
    if (count < 40 && OnEarlyResult)
        OnEarlyResult(count);
}

} // namespace kelvane
