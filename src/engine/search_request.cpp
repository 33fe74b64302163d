#include "engine/search_request.h"

#include <sys/stat.h>

#include "base/cache_folder.h"
#include "base/path_text.h"
#include "base/trim_text.h"
#include "content/extract_cache.h"
#include "content/system_code_page.h"
#include "content/upper_case.h"
#include "content/whole_text_matcher.h"
#include "engine/folder_access.h"
#include "engine/folder_keys.h"

namespace kelvane {

namespace {

bool isFolderWithOrWithoutSlash(const std::string& text, const std::string& folder)
{
    return !folder.empty() && (text == folder || text == folder + '/');
}

bool isExactFolder(const std::string& text, const std::string& folder)
{
    return !folder.empty() && text == folder;
}

bool isExistingNonFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && StatusOfPath(path, st) && !S_ISDIR(st.st_mode);
}

} // namespace

std::string TrimRequestText(std::string_view text)
{
    return std::string(TrimBlanksAndControls(text));
}

TPreparedSearch PrepareSearch(const TSearchRequest& request, TSearchAdjustments* adjustmentsOut)
{
    TSearchAdjustments adjustments;
    TPreparedSearch search;
    search.Subfolders = request.Subfolders;
    search.Files = request.Files;
    search.Folders = request.Folders;
    search.TargetMode = request.TargetMode;
    search.Filters = request.Filters;
    search.ExcludeExistingDirTargets = request.ExcludeExistingDirTargets;
    search.TryUtf8 = request.TryUtf8;
    search.CaseSensitive = request.CaseSensitive;
    search.TextSearch = request.TextSearch;
    search.TextToFind = request.TextToFind;

    if (!search.Files && !search.Folders) {
        search.Files = true;
        adjustments.FilesSwitchedOn = true;
    }

    // A base that names a file, with no masks, searches for that file in its folder. The folder keeps its
    // trailing "/"; a file named without a folder lies in the working folder, which an empty base walks.
    std::string typedBase = request.BaseFolder;
    std::string base = TrimRequestText(typedBase);
    std::string masks = TrimRequestText(request.MaskText);
    if (masks.empty() && isExistingNonFolder(base)) {
        const std::size_t nameStart = base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1;
        masks = base.substr(nameStart);
        base.resize(nameStart);
        typedBase = base; // the untrimmed text is now the folder too
        adjustments.BaseSplit = true;
    }

    // These compare the base as typed: a blank around it makes it another folder.
    const TSearchLocations& places = request.Locations;
    search.FilterNameMode = FilterNameModeFor(typedBase, places, request.AllowFilterNameMode);
    if (isFolderWithOrWithoutSlash(typedBase, places.Desktop) && !places.CommonDesktop.empty())
        search.SecondWalkBases.push_back(places.CommonDesktop);
    if (isFolderWithOrWithoutSlash(typedBase, places.StartMenu) && !places.CommonStartMenu.empty())
        search.SecondWalkBases.push_back(places.CommonStartMenu);
    search.NewestFirst = isExactFolder(typedBase, places.Recent) || isExactFolder(typedBase, places.OfficeRecent)
        || isExactFolder(typedBase, places.InternetCache);

    search.BaseFolder = std::move(base);
    search.MaskText = std::move(masks);

    // The text is searched as typed; blanks around it only decide whether there is a text at all.
    if (search.TextSearch && TrimRequestText(search.TextToFind).empty()) {
        search.TextSearch = false;
        adjustments.TextSearchSwitchedOff = true;
    }
    // A file is read in blocks of this size, so a longer text could never be found.
    if (search.TextToFind.size() > kMaxTextToFindBytes) {
        search.TextSearch = false;
        adjustments.TextSearchSwitchedOff = true;
        adjustments.TextTooLong = true;
    }
    search.Match.Mode = request.TextMode;
    search.Match.WholeWords = request.WholeWords;
    if (search.TextSearch && (request.Documents || request.Archives)) {
        search.Match.Documents = std::make_shared<const ExtractClientOptions>(request.Extraction);
        if (request.TextCache) {
            ExtractCacheOptions cacheOptions;
            cacheOptions.capBytes = request.TextCacheCapBytes;
            search.Match.TextCache = std::make_shared<ExtractCache>(DefaultCacheFolder(), cacheOptions);
        }
    }
    if (search.TextSearch && request.TextMode != TTextMode::Text) {
        // A query or a pattern is compared as typed; its own rules fold the letter case of what it looks for.
        std::string error;
        if (request.TextMode == TTextMode::Query) {
            if (auto query = TTextQuery::Parse(search.TextToFind, search.CaseSensitive, &error))
                search.Match.Query = std::make_shared<const TTextQuery>(std::move(*query));
        } else {
            search.Match.Regex
                = CompileRegexSource(search.TextToFind, search.CaseSensitive, request.WholeWords, &error);
        }
        if (!search.Match.Query && !search.Match.Regex) {
            search.TextSearch = false;
            adjustments.TextError = std::move(error);
        }
    } else if (!search.CaseSensitive && !search.TextToFind.empty()) {
        std::string upper;
        if (Utf8UpperCase(search.TextToFind, upper)) {
            search.TextToFind = std::move(upper);
        } else {
            search.CaseSensitive = true;
            adjustments.CaseSensitiveForced = true;
        }
    }

    search.ExcludedFolders.reserve(request.ExcludedFolders.size());
    for (const std::string& folder : request.ExcludedFolders)
        search.ExcludedFolders.push_back(WithTrailingSlash(folder));
    search.FilterActive = search.Filters.Active();
    search.TextEncoding = SystemTextEncodingName();
    if (adjustmentsOut != nullptr)
        *adjustmentsOut = adjustments;
    if (!search.TextSearch && request.Archives && search.Files)
        search.ArchiveNames = std::make_shared<const ExtractClientOptions>(request.Extraction);
    return search;
}

} // namespace kelvane
