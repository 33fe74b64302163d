#include "engine/kv_file_searcher.h"

#include "content/text_in_file.h"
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

    // The text search is prepared once for the walk: its text and switches stay the same for every file.
    m_textFinder.reset();
    if (TextSearch)
        m_textFinder = std::make_unique<TTextInFileFinder>(TextToFind, TextEncoding, TryUtf8, CaseSensitive);

    struct ReleaseWalkState {
        TKvFileSearcher& searcher;
        ~ReleaseWalkState()
        {
            searcher.NameMasks.reset();
            searcher.m_textFinder.reset();
        }
    } release { *this };

    Walk(request.BaseFolder, walkMasks, request.Subfolders, request.Excluded, ';');
}

void TKvFileSearcher::FolderEnter() { }

std::string TKvFileSearcher::findTextInEntry()
{
    if (!m_textFinder)
        m_textFinder = std::make_unique<TTextInFileFinder>(TextToFind, TextEncoding, TryUtf8, CaseSensitive);
    const std::string path = EntryPath();
    // Once per file it could open, before reading it: the path in the progress text, and the window's events.
    return m_textFinder->Find(path, [this, &path] {
        if (OnProgressText)
            OnProgressText(ProgressText(path));
        if (OnProcessMessages)
            OnProcessMessages();
    });
}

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

    // The text search reads every file before the filters can drop it; folders have no text.
    std::string preview;
    if (TextSearch) {
        if (isFolder) {
            rejected = true;
        } else {
            preview = findTextInEntry();
            rejected = preview.empty();
        }
    }

    if (!rejected) {
        const TFindData& data = FindData();
        Current.Nr = static_cast<std::int32_t>(ResultCount() + 1);
        Current.SetEntry(FolderPath(), data.Name, isFolder);
        Current.Size = isFolder ? scFolder : static_cast<std::int64_t>(data.Size);
        Current.ModifiedTime = data.LastWriteTime;
        Current.CreatedTime = data.CreationTime;
        Current.AccessedTime = data.LastAccessTime;
        Current.SetAttr(data.Attr);
        if (!preview.empty())
            Current.SetPreview(std::move(preview));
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
