#pragma once

#include <map>
#include <string>

#include "engine/kv_file_searcher.h"

namespace kelvane::testing {

inline TSearchRequest MakeRequest(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    TSearchRequest request;
    request.BaseFolder = base;
    request.MaskText = masks;
    request.Subfolders = subfolders;
    return request;
}

/// The results of a walk by path, relative to `root` when they lie below it.
inline std::map<std::string, const TKvFindElement*> ResultsByPath(const TKvFileSearcher& searcher, const std::string& root)
{
    std::map<std::string, const TKvFindElement*> byPath;
    const std::string prefix = root + "/";
    for (const TKvFindElement* record : searcher.Results->Items()) {
        std::string path = record->FullPath();
        if (path.rfind(prefix, 0) == 0)
            path.erase(0, prefix.size());
        byPath[path] = record;
    }
    return byPath;
}

} // namespace kelvane::testing
