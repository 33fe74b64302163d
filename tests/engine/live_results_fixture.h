#pragma once

// What the tests of the followed results share: two fixed times, a file grown by hand, and the fixture that walks
// a tree and follows its records.

#include "engine/live_results.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/candidate_pipeline.h"
#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_filters.h"
#include "engine/search_request.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::live_results_test {

using testing::ContentItem;
using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;

constexpr TFileTime kNow = UnixTimeToFileTime(1800000000, 0);
constexpr TFileTime kLater = UnixTimeToFileTime(1800000100, 0);

inline void append(const std::string& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(bytes, 'x');
}

class LiveResultsTest : public ::testing::Test {
protected:
    void follow(const TempTree& tree, const std::string& masks = "*")
    {
        m_searcher.ClearResults();
        m_searcher.RunWalk(testing::MakeSearch(tree.root(), masks));
        m_live.Begin(m_searcher.Results(), false);
        ASSERT_EQ(m_live.WatchFolders(100000), 0u);
        // Each folder's records are read once more as it is watched: nothing changed since the walk.
        ASSERT_EQ(apply(), std::vector<const TKvFindElement*> {});
    }
    // A search by name that lists the members of the archives too (their names held to `masks`).
    void followWithMembers(const TempTree& tree, const std::string& masks)
    {
        TSearchRequest request = testing::MakeRequest(tree.root(), masks);
        request.Archives = true;
        request.Extraction.program = KELVANE_EXTRACT_PROGRAM;
        m_searcher.ClearResults();
        m_searcher.RunWalk(PrepareSearch(request));
        m_live.Begin(m_searcher.Results(), false);
        ASSERT_EQ(m_live.WatchFolders(100000), 0u);
        // The members are read once more too, through their archive: nothing changed since the walk.
        ASSERT_EQ(apply(), std::vector<const TKvFindElement*> {});
    }
    std::vector<const TKvFindElement*> apply(TFileTime now = kNow)
    {
        m_live.ReadEvents();
        return m_live.ApplyEvents(now);
    }
    // The record that shows `path` now.
    const TKvFindElement* record(const std::string& path) const
    {
        for (const TKvFindElement* found : m_searcher.Results().Items()) {
            if (found->FullPath() == path)
                return found;
        }
        return nullptr;
    }
    bool gone(const TKvFindElement* shown) const { return shown != nullptr && m_live.GoneSince(*shown) != nullptr; }

    TKvFileSearcher m_searcher;
    LiveResults m_live;
};

} // namespace kelvane::live_results_test
