#include "engine/folder_scout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_searcher.h"
#include "temp_tree.h"
#include "tree_items.h"

// The order in which the walk enters folders, as the threads preparing folders ahead of it have to know it.

namespace kelvane {
namespace {

using testing::FolderItem;
using testing::RecordingSearcher;
using testing::TempTree;

TEST(FolderWalkOrder, ComparesFolderPathsNameByName)
{
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
    };
    const Case cases[] = {
        { "/r/a/", "/r/a/b/", true },     // a folder before what is below it
        { "/r/a/b/", "/r/a/", false },
        { "/r/a/z/", "/r/ab/", true },    // "a" before "ab", whatever lies below "a"
        { "/r/a b/", "/r/a/", false },    // a name before every longer name that begins with it
        { "/r/a/", "/r/a b/", true },
        { "/r/B/", "/r/a/", false },      // a-z folded: "a" before "B"
        { "/r/A/", "/r/a/", true },       // the same but for case: byte order
        { "/r/a/", "/r/A/", false },
        { "/r/x/aB/", "/r/x/a_/", true }, // '_' comes after the letters, folded or not
        { "/r/x/a_/", "/r/x/ab/", false },
        { "/r/\xC3\xA9/", "/r/z/", false }, // bytes over 0x7F after ASCII
        { "/r/a/", "/r/a/", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WalkOrderLess(c.a, c.b), c.aFirst) << c.a << " " << c.b;
}

// Every folder the walk enters comes after the one entered before it.
TEST(FolderWalkOrder, IsTheOrderInWhichTheWalkEntersFolders)
{
    TempTree tree;
    for (const char* path : { "a/", "a/b/", "a/b/c/", "a b/", "a-/", "A/", "ab/", "B/", "a_/", "_x/", "a/B/",
             "a/b c/", "a/b/c/d/", "z/\xC3\xA9/", "z/e/", "Z2/", "a.b/", "a0/", "a/_/" })
        tree.add(FolderItem(std::string(path).substr(0, std::string(path).size() - 1)));
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "", true, ';');
    std::vector<std::string> entered;
    for (const RecordingSearcher::Call& call : searcher.calls) {
        if (call.hook == RecordingSearcher::Hook::FolderEnter)
            entered.push_back(call.path + "/");
    }
    ASSERT_EQ(entered.size(), 20u); // "z/" as well
    for (std::size_t i = 1; i < entered.size(); ++i) {
        EXPECT_TRUE(WalkOrderLess(entered[i - 1], entered[i])) << entered[i - 1] << " then " << entered[i];
        EXPECT_FALSE(WalkOrderLess(entered[i], entered[i - 1])) << entered[i - 1] << " then " << entered[i];
    }
}

} // namespace
} // namespace kelvane
