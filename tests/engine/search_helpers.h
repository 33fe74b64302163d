#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "engine/kv_file_searcher.h"
#include "engine/search_observer.h"
#include "engine/search_request.h"

namespace kelvane::testing {

inline TSearchRequest MakeRequest(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    TSearchRequest request;
    request.BaseFolder = base;
    request.MaskText = masks;
    request.Subfolders = subfolders;
    return request;
}

/// A walk of `base` with `masks` for the files holding `text` (UTF-8), compared as given: upper case for a search
/// that ignores letter case, as the prepared request holds it.
inline TSearchRequest MakeTextRequest(
    const std::string& base, const std::string& masks, const std::string& text, bool caseSensitive)
{
    TSearchRequest request = MakeRequest(base, masks);
    request.TextSearch = true;
    request.TextToFind = text;
    request.CaseSensitive = caseSensitive;
    request.TextEncoding = "utf8";
    request.TryUtf8 = false;
    return request;
}

/// An observer that hands each call to the function set for it (none: nothing happens).
struct ObserverFunctions : TSearchObserver {
    std::function<void(const std::string&)> onText;
    std::function<void()> onEvents;
    std::function<void(std::size_t)> onEarly;
    std::function<void(const std::string&, int)> onNotListed;

    void ProgressText(const std::string& text) override
    {
        if (onText)
            onText(text);
    }
    void LetEventsRun() override
    {
        if (onEvents)
            onEvents();
    }
    void EarlyResult(std::size_t resultCount) override
    {
        if (onEarly)
            onEarly(resultCount);
    }
    void FolderNotListed(const std::string& folderPath, int error) override
    {
        if (onNotListed)
            onNotListed(folderPath, error);
    }
};

/// The results of a walk by path, relative to `root` when they lie below it.
inline std::map<std::string, const TKvFindElement*> ResultsByPath(const TKvFileSearcher& searcher, const std::string& root)
{
    std::map<std::string, const TKvFindElement*> byPath;
    const std::string prefix = root + "/";
    for (const TKvFindElement* record : searcher.Results().Items()) {
        std::string path = record->FullPath();
        if (path.rfind(prefix, 0) == 0)
            path.erase(0, prefix.size());
        byPath[path] = record;
    }
    return byPath;
}

} // namespace kelvane::testing
