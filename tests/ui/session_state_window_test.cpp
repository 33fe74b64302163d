// The window's kept state between runs: the grid's widths and font size, the window's size and maximized state,
// the status bar's web panel and the Options window's own saving.

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "grid/results_grid.h"
#include "session_state_fixture.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/product_pages.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace session_state_test;

// The grid's kept values

struct StoredGridValue {
    const char* what;
    const char* value;
    int taken; // the value the grid takes, or -1: the grid keeps what it has
};

TEST_F(SessionStateTest, AKeptWidthOfZeroOrNoNumberLeavesTheColumnAsItIs)
{
    // One case per column, 0 to 8.
    const std::vector<StoredGridValue> cases {
        { "a width", "80", 80 },
        { "a width with blanks", "  81 ", 81 },
        { "a quoted width", "'82'", 82 },
        { "zero", "0", -1 },
        { "a negative width", "-5", -1 },
        { "no number", "wide", -1 },
        { "a number and more", "90px", -1 },
        { "empty", "", -1 },
        { "far too large", "99999999999", -1 },
    };
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 0; i < cases.size(); ++i)
        keys.emplace_back("Grid.C" + std::to_string(i) + ".Width", cases[i].value);
    m_session.putSettings(IniText({ { "Form", keys } }));
    TForm1& window = m_session.start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(window.StringGrid1->keptColumnWidth(static_cast<int>(i)),
            cases[i].taken >= 0 ? cases[i].taken : kDesignWidths[i]);
    }
}

TEST_F(SessionStateTest, AKeptFontSizeIsShownInTheDesignRowHeight)
{
    const std::vector<StoredGridValue> cases {
        { "12 points", "12", 12 },
        { "7 points (outside the button's cycle)", "7", 7 },
        { "the default size", "0", 0 },
        { "no number", "big", -1 },
        { "negative", "-3", -1 },
        { "empty", "", -1 },
    };
    for (const StoredGridValue& c : cases) {
        SCOPED_TRACE(c.what);
        m_session.putSettings(IniText({ { "Form", { { "Grid.Font.Size", c.value } } } }));
        TForm1& window = m_session.start();
        const int size = c.taken >= 0 ? c.taken : 0;
        EXPECT_EQ(window.StringGrid1->fontSize(), size);
        if (size > 0)
            EXPECT_EQ(window.StringGrid1->font().pointSize(), size);
        else
            EXPECT_EQ(window.StringGrid1->font().pointSize(), window.font().pointSize());
        // The row height is the design's until the size button is used.
        EXPECT_EQ(window.StringGrid1->defaultRowHeight(), 25);
        EXPECT_EQ(window.StringGrid1->horizontalHeader()->height(), 25);
        // The Options window's size button shows the size the grid has.
        EXPECT_EQ(testing::OptionsOf(window).SpeedButton1->text(), GridFontSizeCaption(size));
        m_session.close();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The window's size and state

TEST_F(SessionStateTest, TheGridFollowsTheWindowsSize)
{
    TForm1& window = m_session.start();
    for (const QSize size : { QSize(1000, 700), QSize(720, 480), QSize(798, 554) }) {
        window.resize(size);
        EXPECT_EQ(window.StringGrid1->geometry(), QRect(8, 158, size.width() - 16, size.height() - 182));
        EXPECT_EQ(window.StatusBar1->geometry(), QRect(0, size.height() - 23, size.width(), 23));
    }
}

TEST_F(SessionStateTest, AWindowMaximizedThenMinimizedComesBackMaximized)
{
    TForm1& window = m_session.start();
    // Each change is reported as it happens; the window's new geometry arrives with the pending events.
    auto step = [&](void (QWidget::*change)()) {
        (window.*change)();
        QCoreApplication::processEvents();
    };
    step(&QWidget::showMaximized);
    step(&QWidget::showMinimized);
    step(&QWidget::showNormal);
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());

    // Without the maximized state before it, a minimized window comes back normal.
    step(&QWidget::showNormal);
    step(&QWidget::showMinimized);
    step(&QWidget::showNormal);
    EXPECT_FALSE(window.isMaximized());
}

struct StateStep {
    TWindowState state;
    QSize size; // invalid: as it is
};

struct StateSequence {
    const char* what;
    std::vector<StateStep> steps;
    bool maximizedAfter;
};

TEST_F(SessionStateTest, TheStateHandlerTreatsANormalStateAtTheMaximizedSizeAsMaximized)
{
    const QSize large(1200, 800);
    const QSize small(640, 480);
    using S = TWindowState;
    const std::vector<StateSequence> cases {
        { "maximized, minimized, restored", { { S::Maximized, large }, { S::Minimized, {} }, { S::Normal, small } },
            true },
        { "a normal state at the maximized size before the minimize",
            { { S::Maximized, large }, { S::Normal, large }, { S::Minimized, large }, { S::Normal, small } }, true },
        { "restored to a smaller size before the minimize",
            { { S::Maximized, large }, { S::Normal, small }, { S::Minimized, small }, { S::Normal, small } }, false },
        { "minimized from normal", { { S::Minimized, small }, { S::Normal, small } }, false },
        { "the same state reported twice changes nothing",
            { { S::Maximized, large }, { S::Minimized, {} }, { S::Minimized, {} }, { S::Normal, small } }, true },
    };
    for (const StateSequence& c : cases) {
        SCOPED_TRACE(c.what);
        // Each sequence starts from a window that opens normal.
        std::filesystem::remove(m_session.settingsPath());
        TForm1& window = m_session.start();
        for (const StateStep& step : c.steps) {
            // The window's size as the window system would report it with that state.
            if (step.size.isValid())
                window.resize(step.size);
            window.FormWindowStateChange(step.state);
        }
        EXPECT_EQ(window.isMaximized(), c.maximizedAfter);
        EXPECT_EQ(window.CurrentWindowState(), c.maximizedAfter ? TWindowState::Maximized : c.steps.back().state);
        m_session.close();
    }
}

TEST_F(SessionStateTest, AWindowClosedMaximizedReopensMaximizedAndComesBackMaximizedFromMinimized)
{
    m_session.start().showMaximized();
    TForm1& next = m_session.restart();
    EXPECT_TRUE(next.isMaximized());
    next.showMinimized();
    next.showNormal();
    EXPECT_TRUE(next.isMaximized());

    // Closed while minimized (from maximized): not maximized, and the next run opens normal.
    next.showMinimized();
    ASSERT_TRUE(m_session.close());
    EXPECT_NE(m_session.settingsBytes().find("\r\nWindowStateMaximized=0\r\n"), std::string::npos);
    EXPECT_FALSE(m_session.start().isMaximized());
}

TEST_F(SessionStateTest, OnlyTheFirstShowRestoresTheMaximizedState)
{
    m_session.putSettings(IniText({ { "Form", { { "WindowStateMaximized", "5" }, { "Grid.Font.Size", "11" } } } }));
    TForm1& window = m_session.start();
    EXPECT_TRUE(window.isMaximized()) << "any number but 0 is true";
    window.showNormal();
    window.hide();
    window.StringGrid1->setFontSize(8);
    window.show();
    EXPECT_FALSE(window.isMaximized());
    // Every show applies the kept font size again.
    EXPECT_EQ(window.StringGrid1->fontSize(), 11);
}

// ---------------------------------------------------------------------------------------------------------------
// The status bar

TEST_F(SessionStateTest, AClickOnTheLastPanelOrRightOfThePanelsOpensTheWebSite)
{
    TForm1& window = m_session.start();
    struct Click {
        int x;
        bool opens;
    };
    // Panels of 551, 146 and 82 pixels: 0..550, 551..696, 697..778; the bar is 798 wide.
    for (const Click click : { Click { 0, false }, Click { 550, false }, Click { 551, false }, Click { 696, false },
             Click { 697, true }, Click { 778, true }, Click { 779, true }, Click { 797, true } }) {
        SCOPED_TRACE(click.x);
        m_session.opened.clear();
        QTest::mouseClick(window.StatusBar1, Qt::LeftButton, {}, QPoint(click.x, 10));
        EXPECT_EQ(m_session.opened, click.opens ? QList<QUrl> { WebSiteAddress() } : QList<QUrl>());
    }
    // Only the left button clicks.
    m_session.opened.clear();
    QTest::mouseClick(window.StatusBar1, Qt::RightButton, {}, QPoint(750, 10));
    EXPECT_TRUE(m_session.opened.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// The Options window's own saving

TEST_F(SessionStateTest, ClosingTheOptionsWindowSavesItsSectionAndHidingItDoesNot)
{
    TForm1& window = m_session.start();
    testing::OptionsOf(window).show();
    testing::OptionsOf(window).CB_Grid_UseAColor->setChecked(true);
    testing::OptionsOf(window).hide();
    EXPECT_FALSE(std::filesystem::exists(m_session.settingsPath()));
    testing::OptionsOf(window).show();
    testing::OptionsOf(window).close();
    EXPECT_NE(m_session.settingsBytes().find("[FormOptions]\r\n"), std::string::npos);
    EXPECT_NE(m_session.settingsBytes().find("\r\nCB_Grid_UseAColor_Checked=1\r\n"), std::string::npos);
    EXPECT_EQ(m_session.settingsBytes().find("[Form]"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------

} // namespace
} // namespace kelvane
