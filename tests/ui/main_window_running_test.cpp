// The main window while a search runs: the controls left usable, the grid growing, the progress panel, Stop and
// the close box, and the failures a search may meet.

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

#include "engine/kv_file_searcher.h"
#include "grid/results_model.h"
#include "main_window_fixture.h"
#include "main_window_steps.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace main_window_test;

// ---------------------------------------------------------------------------------------------------------------
// While a search runs

TEST_F(MainWindowTest, DuringASearchOnlyStopAndTheGridToolsAreUsable)
{
    auto tree = manyFiles(150);
    window().SB_MyBut2->show();
    window().SB_MyBut1->hide();

    std::map<std::string, std::pair<bool, bool>> seen; // name -> shown, enabled
    QString captionDuring, statePanelDuring, progressDuring;
    duringWalk([&] {
        for (QWidget* control : window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            seen[control->objectName().toStdString()] = { !control->isHidden(), control->isEnabled() };
        captionDuring = window().windowTitle();
        statePanelDuring = panel(1);
        progressDuring = panel(0);
    });
    search(" " + tree->root(), QStringLiteral("*"));
    ASSERT_FALSE(seen.empty());

    EXPECT_EQ(captionDuring, QStringLiteral("Searching..."));
    EXPECT_EQ(statePanelDuring, QStringLiteral("Searching..."));
    EXPECT_EQ(progressDuring, QStringLiteral(" (0) ") + qs(tree->root()));
    EXPECT_EQ(seen["BitBtn1"], std::make_pair(true, false));
    EXPECT_EQ(seen["BitBtn2"], std::make_pair(true, true));
    for (const char* name : { "ComboBox1", "ComboBox2", "CB_Subfolders", "CB_Files", "CB_Folders", "CB_FileCont_Search",
             "Button1", "Button10" })
        EXPECT_EQ(seen[name], std::make_pair(true, false)) << name;
    for (const char* name : { "SpeedButton12", "SpeedButton15", "SpeedButton16", "SpeedButton20" })
        EXPECT_EQ(seen[name], std::make_pair(true, true)) << name;
    EXPECT_EQ(seen["SpeedButton27"], std::make_pair(true, false));
    for (const char* name : { "SpeedButton19", "SpeedButton1", "SpeedButton3", "SpeedButton17", "SpeedButton14",
             "SpeedButton13", "SB_MyBut1", "SB_MyBut2", "SpeedButton22", "SpeedButton24", "SpeedButton23" })
        EXPECT_FALSE(seen[name].first) << name;
    // Edits, labels and the grid are left as they are.
    EXPECT_EQ(seen["Label1"], std::make_pair(true, true));
    EXPECT_EQ(seen["StringGrid1"], std::make_pair(true, true));
    EXPECT_EQ(seen["Edit1"], std::make_pair(false, false));

    // Afterwards every speed button is back as it was when the search started.
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    EXPECT_FALSE(window().SB_MyBut2->isHidden());
    EXPECT_TRUE(window().SB_MyBut1->isHidden());
    EXPECT_TRUE(window().SpeedButton25->isHidden());
    EXPECT_TRUE(window().SpeedButton23->isHidden());
    for (auto* button :
        { window().SpeedButton19, window().SpeedButton17, window().SpeedButton22, window().SpeedButton27 }) {
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    for (auto* combo : { window().ComboBox1, window().ComboBox2, window().ComboBox3 })
        EXPECT_TRUE(combo->isEnabled());
}

TEST_F(MainWindowTest, TheGridGrowsAtTheFirstResultsAndWhenTheWalkLetsEventsRun)
{
    auto tree = manyFiles(150);
    int rowsBeforeEvents = -1;
    std::size_t resultsBeforeEvents = 0;
    duringWalk([&] {
        rowsBeforeEvents = rows();
        resultsBeforeEvents = window().Searcher()->ResultCount();
    });
    search(tree->root(), QStringLiteral("*"));
    // The first 39 results show at once; the rest wait for the next chance to repaint.
    EXPECT_EQ(rowsBeforeEvents, 39);
    EXPECT_GT(resultsBeforeEvents, 39u);
    EXPECT_EQ(rows(), 150);
}

TEST_F(MainWindowTest, TheProgressPanelShowsTheCountAndTheCurrentPath)
{
    auto tree = manyFiles(600);
    QString progress;
    duringWalk([&] { progress = panel(0); }, 5);
    search(tree->root(), QStringLiteral("*"));
    // After 500 listed entries, all of them results.
    EXPECT_TRUE(progress.startsWith(QStringLiteral(" (500) ") + qs(tree->root()) + QLatin1Char('/')))
        << progress.toStdString();
    EXPECT_TRUE(progress.endsWith(QStringLiteral(".txt")));
}

TEST_F(MainWindowTest, StopEndsTheWalkAndKeepsWhatWasFound)
{
    auto tree = manyFiles(400);
    duringWalk([&] { window().BitBtn2->click(); });
    search(tree->root(), QStringLiteral("*"));

    const std::size_t found = window().Searcher()->ResultCount();
    EXPECT_LT(found, 400u);
    EXPECT_GE(found, 100u);
    EXPECT_EQ(rows(), static_cast<int>(found));
    EXPECT_EQ(panel(0), QStringLiteral("   %1 - found - STOPED").arg(found));
    EXPECT_TRUE(window().Searcher()->Stopped());

    // The next search starts afresh.
    search(tree->root(), QStringLiteral("f1*.txt"));
    EXPECT_FALSE(window().Searcher()->Stopped());
    EXPECT_EQ(panel(0), QStringLiteral("   111 - found"));
}

// Besides every 100 entries, the window lets events run whenever its interval has passed; with an interval of 0
// that is after every entry, so a Stop pressed at the walk's fifth point ends it after five entries.
TEST_F(MainWindowTest, TimedEventPointsLetStopInBetweenTheFixedOnes)
{
    auto tree = manyFiles(60);
    window().m_eventIntervalMs = 0;
    // The first point comes while the folder is listed, then one after each entry.
    duringWalk([&] { window().BitBtn2->click(); }, 6);
    search(tree->root(), QStringLiteral("*"));

    EXPECT_TRUE(window().Searcher()->Stopped());
    EXPECT_EQ(window().Searcher()->ResultCount(), 5u);
    EXPECT_EQ(panel(0), QStringLiteral("   5 - found - STOPED"));
}

TEST_F(MainWindowTest, ClosingDuringASearchStopsTheWalkAndClosesAfterIt)
{
    auto tree = manyFiles(400);
    const std::string settings = m_work.path("Kelvane.ini");
    bool closedAtOnce = true;
    bool savedDuringWalk = true;
    duringWalk([&] {
        closedAtOnce = window().close();
        savedDuringWalk = std::filesystem::exists(settings);
    });
    search(tree->root(), QStringLiteral("*"));

    EXPECT_FALSE(closedAtOnce);
    EXPECT_FALSE(savedDuringWalk);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().Searcher(), nullptr);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(panel(0).endsWith(QStringLiteral(" - STOPED")));
    // The close went on once the walk had returned: the settings are written, the search's history with them.
    std::ifstream in(settings, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("\r\nComboBox1_Text=" + tree->root() + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=" + tree->root() + "\r\n"), std::string::npos)
        << written;
}

TEST_F(MainWindowTest, ClosingReleasesTheSearcherAndASearchMakesANewOne)
{
    TempTree tree { FileItem("a.txt") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(window().close());
    EXPECT_EQ(window().Searcher(), nullptr);
    EXPECT_EQ(rows(), 0);

    search(tree.root(), QStringLiteral("*"));
    ASSERT_NE(window().Searcher(), nullptr);
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
}

// ---------------------------------------------------------------------------------------------------------------
// Failures

TEST_F(MainWindowTest, AnInvalidMaskIsReportedAndTheWindowStaysUsable)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.txt") };
    search(tree.root(), QStringLiteral("[abc"));
    EXPECT_EQ(
        m_messages, QStringList { QStringLiteral("Error: EMaskError. The char set in mask \"[ABC\" is not valid!") });
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    EXPECT_TRUE(window().ComboBox2->isEnabled());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kelvane 1.1"));
    EXPECT_EQ(panel(0), QStringLiteral("   0 - found"));
    EXPECT_TRUE(panel(1).startsWith(QStringLiteral("Time: ")));

    search(tree.root(), QStringLiteral("*.txt"));
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(panel(0), QStringLiteral("   2 - found"));
}

TEST_F(MainWindowTest, AFailureInsideTheWalkKeepsTheResultsFoundBeforeIt)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.txt"), FileItem("c.txt"), FileItem("d.txt") };
    duringSearch(
        TSearchStep::EarlyResult, [] { throw std::runtime_error("  disk went away "); }, 2);
    search(tree.root(), QStringLiteral("*.txt"));
    EXPECT_EQ(m_messages, QStringList { QStringLiteral("Error: std::runtime_error. disk went away") });
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(panel(0), QStringLiteral("   2 - found"));
    EXPECT_TRUE(window().BitBtn1->isEnabled());
}

} // namespace
} // namespace kelvane
