#include "places/office_recent.h"

#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FolderItem;
using testing::LinkItem;

class OfficeRecent : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("HOME", tree.path("home"));
        environment.set("XDG_CONFIG_HOME", tree.path("config"));
        tree.add(FolderItem("config"));
    }

    std::string office(const std::string& relative = std::string()) const
    {
        return tree.path("config/Microsoft/Office") + (relative.empty() ? "" : "/" + relative);
    }

    testing::TempTree tree;
    testing::ScopedEnvironment environment;
};

TEST_F(OfficeRecent, EmptyWithoutTheOfficeFolder)
{
    EXPECT_EQ(FindOfficeRecentFolder(), "");
    tree.add(FolderItem("config/Microsoft"));
    EXPECT_EQ(FindOfficeRecentFolder(), "");
}

TEST_F(OfficeRecent, EmptyWithoutAppData)
{
    environment.set("XDG_CONFIG_HOME", tree.path("missing-config"));
    environment.set("HOME", tree.path("missing-home"));
    EXPECT_EQ(FindOfficeRecentFolder(), "");
}

TEST_F(OfficeRecent, TheLastFolderInNameOrderHoldingAShortcutWins)
{
    // Many folders make it likely that the listing order differs from the order of creation and of the names.
    // Names compare with only a-z folded: "Zeta" comes after "alpha" and "Recent9", though its first byte is
    // below theirs; "zz-last" holds no shortcut.
    for (const std::string name : { "Zeta", "alpha", "Recent0", "Recent1", "Recent2", "Recent3", "Recent4", "Recent5",
             "Recent6", "Recent7", "Recent8", "Recent9", "Recent10", "Recent11" })
        tree.add(ContentItem("config/Microsoft/Office/" + name + (name.size() % 2 ? "/doc.LNK" : "/doc.lnk"), "x"));
    for (const testing::TreeItem& item : {
             ContentItem("config/Microsoft/Office/Plain/doc.txt", "x"),
             ContentItem("config/Microsoft/Office/zz-last/doc.txt", "x"),
             // A folder named like a shortcut is no shortcut file.
             FolderItem("config/Microsoft/Office/FolderNamed/fake.lnk"),
             // Only the folders' own files count.
             ContentItem("config/Microsoft/Office/Deep/sub/doc.lnk", "x"),
             ContentItem("config/Microsoft/Office/almost/doc.lnkx", "x"),
             // A file directly in the root is not a folder.
             ContentItem("config/Microsoft/Office/root.lnk", "x"),
         })
        tree.add(item);
    EXPECT_EQ(FindOfficeRecentFolder(), office("Zeta"));

    // Without it, the last of the numbered ones by their names.
    tree.add(ContentItem("config/Microsoft/Office/Zeta/keep.txt", "x"));
    ::unlink(office("Zeta/doc.lnk").c_str());
    EXPECT_EQ(FindOfficeRecentFolder(), office("Recent9"));
}

TEST_F(OfficeRecent, EmptyWhenNoFolderHoldsAShortcut)
{
    for (const testing::TreeItem& item : { ContentItem("config/Microsoft/Office/Plain/doc.txt", "x"),
             FolderItem("config/Microsoft/Office/FolderNamed/fake.lnk"),
             ContentItem("config/Microsoft/Office/Deep/sub/doc.lnk", "x"),
             ContentItem("config/Microsoft/Office/root.lnk", "x"), FolderItem("config/Microsoft/Office/Empty") })
        tree.add(item);
    EXPECT_EQ(FindOfficeRecentFolder(), "");
}

TEST_F(OfficeRecent, LinkedFoldersAndLinkedShortcutsCount)
{
    tree.add(ContentItem("elsewhere/doc.lnk", "x"));
    tree.add(ContentItem("target.lnk", "x"));
    tree.add(LinkItem("config/Microsoft/Office/Linked", tree.path("elsewhere")));
    EXPECT_EQ(FindOfficeRecentFolder(), office("Linked"));

    tree.add(ContentItem("config/Microsoft/Office/Recent/keep.txt", "x"));
    ::unlink(tree.path("config/Microsoft/Office/Linked").c_str());
    tree.add(LinkItem("config/Microsoft/Office/Recent/doc.lnk", tree.path("target.lnk")));
    EXPECT_EQ(FindOfficeRecentFolder(), office("Recent"));
}

} // namespace
} // namespace kelvane
