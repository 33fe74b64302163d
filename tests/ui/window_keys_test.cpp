// The main window driven by the keyboard alone: Tab through every control and out of the grid, the Alt shortcuts,
// and the keys that search, stop, open a row and open its menu.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "main_window_steps.h"
#include "shell_test_support.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::qs;
using testing::TempTree;

class WindowKeysTest : public testing::MainWindowSteps {
protected:
    void SetUp() override
    {
        TForm1& main = m_session.start();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        main.m_execMenu = [this](QMenu&, const QPoint& at) {
            m_menus.push_back(window().StringGrid1->viewport()->mapFromGlobal(at));
            return nullptr;
        };
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // The controls Tab goes through from `start` until it comes back to it.
    std::vector<QWidget*> tabCycle(QWidget* start, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        start->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> cycle { focused() };
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(focused(), Qt::Key_Tab, modifiers);
            if (focused() == cycle.front())
                break;
            cycle.push_back(focused());
        }
        return cycle;
    }
    static std::ptrdiff_t place(const std::vector<QWidget*>& cycle, const QWidget* control)
    {
        const auto found = std::find(cycle.begin(), cycle.end(), control);
        return found == cycle.end() ? -1 : found - cycle.begin();
    }

    std::vector<QPoint> m_menus;
};

TEST_F(WindowKeysTest, TabGoesThroughEveryControlAndOutOfTheGrid)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    search(tree.root(), QStringLiteral("*"));
    window().CB_FileCont_Search->setChecked(true);
    const std::vector<QWidget*> cycle = tabCycle(window().ComboBox1);

    std::vector<QWidget*> expected { window().ComboBox1, window().Button1, window().CB_Subfolders, window().CB_Files,
        window().CB_Folders, window().ComboBox2, window().SpeedButton17, window().Button10, window().BitBtn1,
        window().SB_MyBut1, window().CB_Documents, window().CB_FileCont_Search, window().ComboBox3, window().SpeedButton23,
        window().CB_TextMode, window().CB_FileCont_CaseSens, window().CB_WholeWords, window().StringGrid1,
        window().ExportButton, window().SpeedButton15, window().SpeedButton12, window().SpeedButton16,
        window().SpeedButton20, window().SpeedButton27, window().SpeedButton22, window().SpeedButton24 };
    for (const auto& [button, folder] : window().QuickLocationButtons()) {
        if (!button->isHidden())
            expected.push_back(button);
    }
    for (const auto& [button, masks] : window().PresetButtons())
        expected.push_back(button);
    QStringList names;
    for (QWidget* control : cycle)
        names << control->objectName();
    for (QWidget* control : expected)
        EXPECT_GE(place(cycle, control), 0)
            << control->objectName().toStdString() << " in " << names.join(QLatin1Char(' ')).toStdString();
    // Row by row, the grid after the request and before its tools and the window's buttons.
    EXPECT_LT(place(cycle, window().ComboBox1), place(cycle, window().SpeedButton19));
    EXPECT_LT(place(cycle, window().SpeedButton19), place(cycle, window().ComboBox2));
    EXPECT_LT(place(cycle, window().ComboBox2), place(cycle, window().SpeedButton14));
    EXPECT_LT(place(cycle, window().ComboBox3), place(cycle, window().StringGrid1));
    EXPECT_EQ(place(cycle, window().CB_Documents) + 1, place(cycle, window().CB_FileCont_Search));
    EXPECT_EQ(place(cycle, window().ExportButton), place(cycle, window().StringGrid1) + 1);
    EXPECT_EQ(cycle.back(), window().SpeedButton24);

    // Shift+Tab and Ctrl+Tab leave the grid too, backwards and forwards.
    window().StringGrid1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window().StringGrid1, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), window().CB_WholeWords);
    window().StringGrid1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window().StringGrid1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), window().ExportButton);
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), window().SpeedButton15);
}

TEST_F(WindowKeysTest, TheAltShortcutsRunTheirControls)
{
    TempTree tree { FileItem("a.txt", 1) };
    window().ComboBox1->setEditText(qs(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    QSignalSpy options(&window(), &TForm1::optionsWindowRequested);
    QSignalSpy filter(&window(), &TForm1::filterWindowRequested);

    // A button's shortcut clicks it the way the window system animates a click: a moment later.
    auto alt = [this](Qt::Key key, const std::function<bool()>& done) {
        QTest::keyClick(&window(), key, Qt::AltModifier);
        return QTest::qWaitFor(done, 2000);
    };
    EXPECT_TRUE(alt(Qt::Key_U, [&] { return !window().CB_Subfolders->isChecked(); }));
    EXPECT_TRUE(alt(Qt::Key_X, [&] { return window().CB_FileCont_Search->isChecked(); }));
    EXPECT_TRUE(alt(Qt::Key_B, [&] { return focused() == window().ComboBox1; }));
    EXPECT_TRUE(alt(Qt::Key_A, [&] { return focused() == window().ComboBox2; }));
    window().CB_FileCont_Search->setChecked(false);
    EXPECT_TRUE(alt(Qt::Key_S, [&] { return window().Model()->rowCount() == 1; })) << "Alt+S searches";
    // The windows asked for come up in front; the main window is brought back for the next key.
    auto backToMain = [this] {
        m_session.options().hide();
        m_session.filter().hide();
        window().activateWindow();
        return QTest::qWaitForWindowActive(&window());
    };
    EXPECT_TRUE(alt(Qt::Key_O, [&] { return options.size() == 1; }));
    ASSERT_TRUE(backToMain());
    EXPECT_TRUE(alt(Qt::Key_I, [&] { return filter.size() == 1; }));
    ASSERT_TRUE(backToMain());
    EXPECT_TRUE(alt(Qt::Key_C, [&] { return !window().isVisible(); })) << "Alt+C closes";
}

TEST_F(WindowKeysTest, TheCommandKeysSearchGoToTheBoxesAndStop)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    window().ComboBox1->setEditText(qs(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    QTest::keyClick(&window(), Qt::Key_F5);
    EXPECT_EQ(window().Model()->rowCount(), 2);

    QTest::keyClick(&window(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(focused(), window().ComboBox1);
    EXPECT_EQ(window().ComboBox1->lineEdit()->selectedText(), qs(tree.root()));
    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focused(), window().ComboBox2);

    // Escape during a search stops it, as the Stop button does: at the walk's second turn (after 100 entries).
    TempTree many;
    for (int i = 0; i < 300; ++i)
        many.add(FileItem("f" + std::to_string(i) + ".txt", 1));
    window().ComboBox1->setEditText(qs(many.root()));
    int turns = 0;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::EventsLetThrough && ++turns == 2)
            QTest::keyClick(&window(), Qt::Key_Escape);
    });
    QTest::keyClick(&window(), Qt::Key_F5);
    EXPECT_GE(turns, 2);
    EXPECT_TRUE(window().Searcher()->Stopped());
    EXPECT_LT(window().Model()->rowCount(), 300);
}

TEST_F(WindowKeysTest, EnterOnASwitchOfTheRequestSearches)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    window().ComboBox1->setEditText(qs(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    window().CB_FileCont_Search->setChecked(true);
    window().ComboBox3->setEditText(QStringLiteral("zz"));
    for (QWidget* control : std::initializer_list<QWidget*> { window().CB_Subfolders, window().CB_FileCont_Search,
             window().CB_TextMode, window().CB_WholeWords }) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus(Qt::ShortcutFocusReason);
        ASSERT_EQ(focused(), control);
        QSignalSpy steps(&window(), &TForm1::searchStepDone);
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_GT(steps.count(), 0) << "a search ran";
    }
    // Enter on a button keeps its own meaning.
    window().SpeedButton22->setFocus(Qt::ShortcutFocusReason);
    QSignalSpy steps(&window(), &TForm1::searchStepDone);
    QTest::keyClick(window().SpeedButton22, Qt::Key_Return);
    EXPECT_EQ(steps.count(), 0);
}

TEST_F(WindowKeysTest, EnterOpensTheRowAndTheMenuKeyOpensItsMenuOnEveryColumn)
{
    testing::RecordingLauncher launcher;
    launcher.fileManagerAnswers = true;
    testing::ScopedLauncher scoped(&launcher);
    TempTree tree { FileItem("a.txt", 1) };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(window().Model()->rowCount(), 1);

    SelectGridCell(window().StringGrid1, 1, colSize);
    window().StringGrid1->setFocus();
    QTest::keyClick(window().StringGrid1, Qt::Key_Return);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toLocalFile(), qs(tree.path("a.txt")));
    QTest::keyClick(window().StringGrid1, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_EQ(launcher.shown.size(), 1u);
    EXPECT_EQ(QUrl(launcher.shown[0]).toLocalFile(), qs(tree.path("a.txt")));

    for (const int column : { colNr, colName, colExt, colFolder, colSize, colAttr, colModified }) {
        SCOPED_TRACE(column);
        m_menus.clear();
        // The menu makes the row's name the current cell, as a right click does: each key starts from the column.
        SelectGridCell(window().StringGrid1, 1, column);
        QTest::keyClick(window().StringGrid1, Qt::Key_Menu);
        SelectGridCell(window().StringGrid1, 1, column);
        QTest::keyClick(window().StringGrid1, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_EQ(m_menus.size(), 2u);
        for (const QPoint& at : m_menus)
            EXPECT_EQ(window().StringGrid1->indexAt(at), window().Model()->index(0, column));
    }
}

} // namespace
} // namespace kelvane
