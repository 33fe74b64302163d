#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/kv_file_searcher.h"
#include "engine/search_observer.h"
#include "engine/search_request.h"

namespace kelvane::testing {

/// What a user asks for: a walk of `base` with `masks`, as typed.
inline TSearchRequest MakeRequest(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    TSearchRequest request;
    request.BaseFolder = base;
    request.MaskText = masks;
    request.Subfolders = subfolders;
    return request;
}

/// The same as the walk takes it, without the rules of PrepareSearch: the texts as given.
inline TPreparedSearch MakeSearch(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    TPreparedSearch search;
    search.BaseFolder = base;
    search.MaskText = masks;
    search.Subfolders = subfolders;
    return search;
}

/// A walk of `base` with `masks` for the files holding `text` (UTF-8), compared as given: upper case for a search
/// that ignores letter case, as the prepared search holds it.
inline TPreparedSearch MakeTextSearch(
    const std::string& base, const std::string& masks, const std::string& text, bool caseSensitive)
{
    TPreparedSearch search = MakeSearch(base, masks);
    search.TextSearch = true;
    search.TextToFind = text;
    search.CaseSensitive = caseSensitive;
    search.TextEncoding = "utf8";
    search.TryUtf8 = false;
    return search;
}

/// What a user asks for when looking for `text` in `mode` under `base`, with the two switches as given.
inline TSearchRequest MakeTextRequest(
    const std::string& base, const std::string& text, TTextMode mode, bool caseSensitive, bool wholeWords)
{
    TSearchRequest request = MakeRequest(base);
    request.TextSearch = true;
    request.TextToFind = text;
    request.TextMode = mode;
    request.CaseSensitive = caseSensitive;
    request.WholeWords = wholeWords;
    return request;
}

/// The names of the files a search for `request` lists (it must prepare without a text error); the searcher keeps
/// the records for a closer look.
inline std::set<std::string> FilesFound(TKvFileSearcher& searcher, const TSearchRequest& request)
{
    TSearchAdjustments adjustments;
    const TPreparedSearch search = PrepareSearch(request, &adjustments);
    EXPECT_EQ(adjustments.TextError, "") << request.TextToFind;
    searcher.ClearResults();
    searcher.RunWalk(search);
    std::set<std::string> names;
    for (const TKvFindElement* record : searcher.Results().Items())
        names.insert(std::string(record->FileName()));
    return names;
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
