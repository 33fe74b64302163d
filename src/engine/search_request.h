#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/extract_client.h"
#include "content/text_in_file.h"
#include "engine/result_filters.h"

namespace kelvane {

/// The longest text the text search can look for: one read block of the file.
inline constexpr std::size_t kMaxTextToFindBytes = 0x80000;

/// The folders of this system that change how a search in them runs. An empty path stands for a folder the
/// system lacks and matches nothing.
struct TSearchLocations {
    /// Recent documents and the Office recent folder: 'Filter name' mode applies there, and their results come
    /// newest first.
    std::string Recent;
    std::string OfficeRecent;
    /// The Internet cache: its results come newest first.
    std::string InternetCache;
    /// The user's Desktop and Start menu, each followed by a second walk of the folder all users share.
    std::string Desktop;
    std::string CommonDesktop;
    std::string StartMenu;
    std::string CommonStartMenu;
};

/// Every input of one search as the front end read it from its controls or options: the texts exactly as typed,
/// the switches as set. The window fills it from one snapshot of its widgets per Search command, the command line
/// from its options. PrepareSearch turns it into the search itself and leaves it as it is.
struct TSearchRequest {
    /// The base folder as typed (untrimmed).
    std::string BaseFolder;
    /// The ";"-separated masks as typed.
    std::string MaskText;
    bool Subfolders = true;
    bool Files = true;
    bool Folders = true;
    /// The text-in-file switch.
    bool TextSearch = false;
    /// The text to find exactly as typed.
    std::string TextToFind;
    /// How the text to find is read: one text, a query or a regular expression.
    TTextMode TextMode = TTextMode::Text;
    /// Hits only of whole words, in every mode.
    bool WholeWords = false;
    bool CaseSensitive = false;
    /// Convert every file to UTF-8 before looking for the text.
    bool TryUtf8 = false;
    /// The text search also reads documents and the members of archives, through the extraction helper under
    /// the limits of `Extraction`.
    bool Documents = false;
    /// The members of archives are listed by name like the files of a folder; with a text, the same as Documents.
    bool Archives = false;
    ExtractClientOptions Extraction;
    /// Texts extracted from documents and archives are kept in the user's cache for the next search, up to
    /// TextCacheCapBytes; off, every document is extracted again.
    bool TextCache = true;
    std::uint64_t TextCacheCapBytes = std::uint64_t { 1 } << 30;
    /// 'View target' mode: shortcuts are described by their targets.
    bool TargetMode = false;
    /// In 'View target' mode, leave out shortcuts whose target is an existing folder.
    bool ExcludeExistingDirTargets = false;
    /// 'Filter name' mode may apply (in the Recent folders the masks then filter the shortcut names).
    bool AllowFilterNameMode = true;
    /// Folders the walk does not descend into, as their check boxes show them.
    std::vector<std::string> ExcludedFolders;
    TSearchLocations Locations;
    TResultFilters Filters;
};

/// One search as the walk takes it, made by PrepareSearch: trimmed texts, the switches the rules decided, the text
/// to find as it is compared. It never changes once made; every thread that needs it has a copy of its own.
struct TPreparedSearch {
    /// Trimmed, and cut to its folder when it named a file.
    std::string BaseFolder;
    /// Trimmed, or the file's name when the base named a file.
    std::string MaskText;
    bool Subfolders = true;
    bool Files = true;
    bool Folders = true;
    /// On only when there is a text to look for.
    bool TextSearch = false;
    /// Upper-cased unless the search is case-sensitive (a query or a pattern stays as typed).
    std::string TextToFind;
    bool CaseSensitive = false;
    /// The mode, whole words, and the query parsed or the pattern compiled, shared by every thread.
    TTextMatchOptions Match;
    /// Taken as the search starts: switching it during a walk changes the next search, not this one.
    bool TryUtf8 = false;
    /// A search by name that lists the members of archives: how the extraction helper runs (null: it does not).
    std::shared_ptr<const ExtractClientOptions> ArchiveNames;
    bool TargetMode = false;
    /// Each ends in "/".
    std::vector<std::string> ExcludedFolders;
    /// A filter was on as the search started: the candidates are tested against the filters (TLiveOptions).
    bool FilterActive = false;
    /// The base is the Recent or the Office recent folder and 'Filter name' mode is allowed.
    bool FilterNameMode = false;
    /// The shared folders to walk after the base (the all-users Desktop or Start menu), in order.
    std::vector<std::string> SecondWalkBases;
    /// The results come sorted by modification time, newest first.
    bool NewestFirst = false;
    /// The name of the system's text encoding, handed to the text search.
    std::string TextEncoding;
    /// The filters and the folder-target exclusion as the search started: what TLiveOptions holds when the front
    /// end changes nothing during the walk.
    TResultFilters Filters;
    bool ExcludeExistingDirTargets = false;
};

/// The options a front end may change while a walk runs (the window's Filter and Options windows): the candidates
/// that follow are judged by them. Only the walk's own thread reads them, between two of its steps, and only that
/// thread may write them (in the window, an event handler run at one of the walk's event points).
struct TLiveOptions {
    TResultFilters Filters;
    bool ExcludeExistingDirTargets = false;

    /// The options a search starts with.
    static TLiveOptions Of(const TPreparedSearch& search)
    {
        return TLiveOptions { search.Filters, search.ExcludeExistingDirTargets };
    }
};

/// What PrepareSearch changed that the user must see: the controls to update and the message to show.
struct TSearchAdjustments {
    /// Neither files nor folders were asked for: files are.
    bool FilesSwitchedOn = false;
    /// The base named a file and no masks were given: the base is now its folder and the masks its name.
    bool BaseSplit = false;
    /// The text-in-file switch was on without a text, or with a text too long: it is off now.
    bool TextSearchSwitchedOff = false;
    /// The text to find was longer than kMaxTextToFindBytes ("Exception. Buffer too small.").
    bool TextTooLong = false;
    /// The text could not be upper-cased (it is not UTF-8): it is searched as typed, case-sensitively.
    bool CaseSensitiveForced = false;
    /// The query or the regular expression cannot be used: why, and where in it. The search must not run.
    std::string TextError;
};

/// The message shown when the text to find is too long.
inline constexpr std::string_view kTextTooLongMessage = "Exception. Buffer too small.";

/// `text` without the blanks and control characters (every byte up to 0x20) around it: how every request text is
/// trimmed.
std::string TrimRequestText(std::string_view text);

/// Applies every rule that turns what the user gave into a search, in the order the Search command applies them:
/// files when neither files nor folders are asked for; a base naming an existing file (with no masks) becomes its
/// folder and the masks its name; 'Filter name' mode, the second walks and the newest-first order from the base
/// as typed; no text search without a text, or with one longer than kMaxTextToFindBytes; the text upper-cased
/// unless case matters (as typed, and case-sensitive, when it cannot be); the trimmed base and masks; the
/// exclusions with a trailing "/"; the system's text encoding; a query parsed or a pattern compiled (a malformed one
/// switches the text search off and says why in `adjustments.TextError`, and the search must not run). Never fails;
/// `request` stays as given, and what the user must be shown goes to `adjustments` when given.
TPreparedSearch PrepareSearch(const TSearchRequest& request, TSearchAdjustments* adjustments = nullptr);

} // namespace kelvane
