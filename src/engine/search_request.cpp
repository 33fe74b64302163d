#include "engine/search_request.h"

#include <sys/stat.h>

#include "content/system_code_page.h"
#include "content/upper_case.h"
#include "engine/folder_access.h"
#include "engine/folder_keys.h"

namespace kelvane {

namespace {

bool isBlankByte(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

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
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlankByte(text[first]))
        ++first;
    while (last > first && isBlankByte(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

TSearchAdjustments PrepareSearch(TSearchRequest& request)
{
    TSearchAdjustments adjustments;

    if (!request.Files && !request.Folders) {
        request.Files = true;
        adjustments.FilesSwitchedOn = true;
    }

    // A base that names a file, with no masks, searches for that file in its folder. The folder keeps its
    // trailing "/"; a file named without a folder lies in the working folder, which an empty base walks.
    std::string base = TrimRequestText(request.BaseFolder);
    std::string masks = TrimRequestText(request.MaskText);
    if (masks.empty() && isExistingNonFolder(base)) {
        const std::size_t nameStart = base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1;
        masks = base.substr(nameStart);
        base.resize(nameStart);
        request.BaseFolder = base; // the untrimmed text is now the folder too
        adjustments.BaseSplit = true;
    }

    // These compare the base as typed: a blank around it makes it another folder.
    const std::string& typedBase = request.BaseFolder;
    const TSearchLocations& places = request.Locations;
    request.FilterNameMode = FilterNameModeFor(typedBase, places, request.AllowFilterNameMode);
    request.SecondWalkBases.clear();
    if (isFolderWithOrWithoutSlash(typedBase, places.Desktop) && !places.CommonDesktop.empty())
        request.SecondWalkBases.push_back(places.CommonDesktop);
    if (isFolderWithOrWithoutSlash(typedBase, places.StartMenu) && !places.CommonStartMenu.empty())
        request.SecondWalkBases.push_back(places.CommonStartMenu);
    request.NewestFirst = isExactFolder(typedBase, places.Recent) || isExactFolder(typedBase, places.OfficeRecent)
        || isExactFolder(typedBase, places.InternetCache);

    request.BaseFolder = std::move(base);
    request.MaskText = std::move(masks);

    // The text is searched as typed; blanks around it only decide whether there is a text at all.
    if (request.TextSearch && TrimRequestText(request.TextToFind).empty()) {
        request.TextSearch = false;
        adjustments.TextSearchSwitchedOff = true;
    }
    // A file is read in blocks of this size, so a longer text could never be found.
    if (request.TextToFind.size() > kMaxTextToFindBytes) {
        request.TextSearch = false;
        adjustments.TextSearchSwitchedOff = true;
        adjustments.TextTooLong = true;
    }
    if (!request.CaseSensitive && !request.TextToFind.empty()) {
        std::string upper;
        if (Utf8UpperCase(request.TextToFind, upper)) {
            request.TextToFind = std::move(upper);
        } else {
            request.CaseSensitive = true;
            adjustments.CaseSensitiveForced = true;
        }
    }

    for (std::string& folder : request.ExcludedFolders)
        folder = withTrailingSlash(std::move(folder));
    request.FilterActive = request.Filters.Active();
    request.TextEncoding = SystemTextEncodingName();
    return adjustments;
}

} // namespace kelvane
