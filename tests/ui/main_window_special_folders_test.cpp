// Searches of the special folders from the main window: the desktop, the start menu and the recent folder.

#include "ui/main_window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>

#include "engine/find_element.h"
#include "main_window_fixture.h"
#include "main_window_steps.h"
#include "places/special_folders.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace main_window_test;

// ---------------------------------------------------------------------------------------------------------------
// Special folders

TEST_F(MainWindowTest, TheDesktopHasNoSharedPartHereSoOnlyOneWalkRuns)
{
    m_home.add(FileItem("Desktop/mine.txt"));
    // A walk from an empty base would list the current folder; it must not happen.
    m_work.add(FileItem("elsewhere.txt"));
    for (const std::string& base : { m_home.path("Desktop"), m_home.path("Desktop/") }) {
        SCOPED_TRACE(base);
        search(base, QStringLiteral("*.txt"));
        EXPECT_EQ(shownNames(), QStringList { QStringLiteral("mine.txt") });
    }
}

TEST_F(MainWindowTest, TheStartMenuAlsoListsTheSharedStartMenu)
{
    // The shared Start menu, /usr/share/applications on this system, as a tree of the test's own: its entries in
    // name order, a file of another kind, and a subfolder that the walk without subfolders leaves alone.
    TempTree shared { FileItem("b-editor.desktop"), FileItem("a-viewer.DESKTOP"), FileItem("readme.txt"),
        FileItem("kde/c-tool.desktop") };
    window().m_specialFolder
        = [&](int csidl) { return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl); };
    m_home.add(FileItem(".local/share/applications/mine.desktop"));
    m_home.add(FileItem(".local/share/applications/other.txt"));
    window().CB_Subfolders->setChecked(false);
    window().CB_Folders->setChecked(false);

    for (const std::string& base :
        { m_home.path(".local/share/applications"), m_home.path(".local/share/applications/") }) {
        SCOPED_TRACE(base);
        search(base, QStringLiteral("*.desktop"));
        ASSERT_EQ(rows(), 3);
        // The user's own entries come first; the shared ones are numbered on after them.
        EXPECT_EQ(cell(0, colName), QStringLiteral("      mine"));
        EXPECT_EQ(cell(1, colName), QStringLiteral("      a-viewer"));
        EXPECT_EQ(cell(2, colName), QStringLiteral("      b-editor"));
        for (int row = 1; row < rows(); ++row) {
            EXPECT_EQ(cell(row, colFolder), qs(shared.root() + "/"));
            EXPECT_EQ(cell(row, colNr), QString::number(row + 1));
        }
    }
}

TEST_F(MainWindowTest, StoppingTheFirstWalkSkipsTheSharedStartMenu)
{
    TempTree shared { FileItem("shared.desktop") };
    window().m_specialFolder
        = [&](int csidl) { return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl); };
    for (int i = 0; i < 150; ++i)
        m_home.add(FileItem(".local/share/applications/f" + std::to_string(i) + ".desktop"));
    duringWalk([&] { window().BitBtn2->click(); });
    search(m_home.path(".local/share/applications"), QStringLiteral("*.desktop"));
    for (int row = 0; row < rows(); ++row)
        ASSERT_EQ(cell(row, colFolder), qs(m_home.path(".local/share/applications/"))) << "row " << row;
    EXPECT_TRUE(panel(0).endsWith(QStringLiteral(" - STOPED")));
}

TEST_F(MainWindowTest, TheRecentFolderListsShortcutsNewestFirst)
{
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/old.desktop"), 1000000000, 1000000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/newest.lnk"), 1300000000, 1300000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/middle.url"), 1200000000, 1200000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/plain.txt"), 1400000000, 1400000000));
    const std::string recent = m_home.path(".local/share/RecentDocuments");

    search(recent, QString());
    EXPECT_TRUE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("newest.lnk"), QStringLiteral("middle.url"), QStringLiteral("old.desktop") }));
    EXPECT_EQ(title(colModified), QStringLiteral("Modified Date\u25BD"));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));

    // The masks pick among the shortcuts by name.
    search(recent, QStringLiteral("mid*"));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("middle.url") });

    // With a trailing "/" the folder still takes its shortcuts by name, but keeps the listing order.
    search(recent + "/", QString());
    EXPECT_TRUE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
    EXPECT_EQ(title(colModified), QStringLiteral("Modified Date"));

    // Without that mode the masks apply to the files as usual.
    m_session.options().CB_AllowFNMode->setChecked(false);
    search(recent, QStringLiteral("*.txt"));
    EXPECT_FALSE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("plain.txt") });
}

} // namespace
} // namespace kelvane
