#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"

namespace kelvane::testing {

/// `path` relative to `root` when it lies below it, else as it is.
inline std::string PathBelow(const std::string& path, const std::string& root)
{
    return path.rfind(root + "/", 0) == 0 ? path.substr(root.size() + 1) : path;
}

/// Whether `list` holds `item`.
inline bool Holds(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// One result row of a search: its path below the searched tree, its attribute letters and its preview.
struct FoundRow {
    std::string path;
    std::string attributes;
    std::string preview;
};

/// One file the search could not read: its path below the searched tree and the reason it was given.
struct UnreadableFound {
    std::string path;
    std::string reason;
};

/// What a search shows, in the order of its results and of its reports.
struct SearchOutcome {
    std::vector<FoundRow> rows;
    std::vector<UnreadableFound> unreadable;
};

/// Prepares `request` (it must prepare without a text error) and runs its walk with `workers` read-ahead threads;
/// the paths are given below `root`.
inline SearchOutcome SearchBelow(const std::string& root, const TSearchRequest& request, int workers)
{
    TKvFileSearcher searcher;
    searcher.ReadAheadWorkers = workers;
    TSearchAdjustments adjustments;
    const TPreparedSearch prepared = PrepareSearch(request, &adjustments);
    EXPECT_EQ(adjustments.TextError, "");
    searcher.RunWalk(prepared);
    SearchOutcome outcome;
    for (const TKvFindElement* record : searcher.Results().Items())
        outcome.rows.push_back(
            { PathBelow(record->FullPath(), root), record->AttrText(), std::string(record->Preview()) });
    for (const auto& item : searcher.UnreadableFiles())
        outcome.unreadable.push_back({ PathBelow(item.Path, root), item.Message });
    return outcome;
}

} // namespace kelvane::testing
