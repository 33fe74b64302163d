#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_searcher.h"
#include "engine/find_element.h"

namespace kelvane {

/// One walk's request, as the Search command (or the command-line front end) hands it to the searcher.
struct TSearchRequest {
    std::string BaseFolder;
    std::string MaskText;
    bool Subfolders = true;
    bool Files = true;
    bool Folders = true;
    /// Folders (ending in "/") that the walk must not descend into.
    std::vector<std::string> Excluded;
};

/// The searcher: the walker plus the candidate's road from listed entry to result record.
class TKvFileSearcher : public TFileSearcher {
public:
    TKvFileSearcher();
    ~TKvFileSearcher() override;

    // Ways back to the window; each may be empty.
    /// Shows a progress text (status panel 0).
    std::function<void(const std::string&)> OnProgressText;
    /// Lets pending window events run (Stop, painting, scrolling).
    std::function<void()> OnProcessMessages;
    /// A result was appended while fewer than 40 are listed: the grid shows it at once.
    std::function<void(std::size_t resultCount)> OnEarlyResult;

    /// The record being built for the current candidate.
    TKvFindElement Current;
    /// Column by which the sort compares records.
    int SortColumn = 0;
    /// 'Filter name' mode's masks, or none.
    std::unique_ptr<class TMaskList> NameMasks;
    std::string TextToFind;
    std::string TextEncoding;
    bool TryUtf8 = false;
    /// The text search compares letter case exactly.
    bool CaseSensitive = false;
    /// The result list; owns its records.
    std::unique_ptr<TResultList> Results;
    /// Path shown in the progress text.
    std::string StatusPath;
    bool Stopped = false;
    std::int64_t EntryCount = 0;
    bool FilterActive = false;
    bool TargetMode = false;
    bool FilterNameMode = false;
    bool TextSearch = false;
    bool ExcludeExistingDirTargets = false;

    std::size_t ResultCount() const { return Results ? Results->Count() : 0; }

    /// One walk with the current switches: sets ReportFiles/ReportFolders, clears Stopped, resets the counters,
    /// builds the 'Filter name' masks when that mode is on (the walk then takes only shortcut files), walks, and
    /// releases the 'Filter name' masks. Errors of the walk (TKvError for an invalid mask) propagate.
    void RunWalk(const TSearchRequest& request);

    /// " (" + results so far + ") " + path: the progress text.
    std::string ProgressText(const std::string& path) const;

protected:
    void FolderEnter() override;
    void EntryVisited() override;
    void EntryMatched() override;

private:
    /// The text search of the current walk: reads a file's content and gives its preview.
    std::string findTextInEntry();

    std::unique_ptr<class TTextInFileFinder> m_textFinder;
};

/// The masks that stand for shortcut files on this system.
inline constexpr const char* kShortcutMasks = "*.lnk;*.url;*.desktop;";

} // namespace kelvane
