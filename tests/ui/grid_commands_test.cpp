#include "ui/main_window.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "main_window_steps.h"
#include "shell/shell_actions.h"
#include "shell_test_support.h"
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/options_window.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

using testing::qs;

class GridCommandsTest : public testing::MainWindowSteps {
protected:
    // The session starts first, because the hooks are set on the window it hands out.
    void SetUp() override
    {
        m_session.start();
        // The menu picks what the test says instead of waiting for a user.
        window().m_execMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            // Counted before any matching, so a test can tell "no menu opened" from "a menu opened
            // and nothing was picked".
            ++m_menusShown;
            for (QAction* action : menu.actions()) {
                // The text must match exactly, and the first match wins: an entry is tried before
                // the contents of its own submenu.
                if (action->text() == m_pick)
                    return action;
                // The applications of "Open with" stand in its submenu.
                if (action->menu() != nullptr) {
                    for (QAction* inner : action->menu()->actions()) {
                        if (inner->text() == m_pick)
                            return inner;
                    }
                }
            }
            // Null is also what QMenu::exec returns when the user dismisses a menu, so an
            // unmatched pick counts as a dismissal.
            return nullptr;
        };
        window().m_askNewName = [this](const QString&) { return m_newName; };
        // Saved before the next line overwrites the hook; the test of the real question box puts
        // it back.
        m_realConfirm = window().m_confirm;
        window().m_confirm = [this](const QString&) { return m_confirmAnswer; };
    }

    int rowOf(const QString& wholeName)
    {
        for (int row = 0; row < rows(); ++row) {
            if (cell(row, colName).mid(6) + cell(row, colExt) == wholeName)
                return row;
        }
        return -1;
    }
    /// A right click on a cell of the row showing `wholeName`, picking `action` in the menu (empty: Escape).
    void rightClick(const QString& wholeName, int column, const QString& action)
    {
        m_pick = action;
        const int row = rowOf(wholeName);
        ASSERT_GE(row, 0) << wholeName.toStdString();
        const QRect cellRect = window().StringGrid1->visualRect(window().Model()->index(row, column));
        window().StringGrid1ContextPopup(cellRect.center());
    }

    QString m_pick;
    QString m_newName;
    // False by default, so a test that never sets it declines each deletion.
    bool m_confirmAnswer = false;
    std::function<bool(const QString&)> m_realConfirm;
    int m_menusShown = 0;
};

TEST_F(GridCommandsTest, TheContextMenuActsOnTheEntryAndAGoneEntryLeavesTheList)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2), FileItem("c.txt", 3), FileItem("d.txt", 4),
        FileItem("e.txt", 5), FolderItem("dir") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 6);
    const QString numberOfC = cell(rowOf(QStringLiteral("c.txt")), colNr);

    // Escape: nothing happens.
    rightClick(QStringLiteral("a.txt"), colName, QString());
    EXPECT_EQ(m_menusShown, 1);
    EXPECT_EQ(rows(), 6);

    // Move to Trash: the file goes to the trash of the (temporary) data folder, and its row leaves.
    rightClick(QStringLiteral("a.txt"), colExt, QStringLiteral("Move to Trash"));
    EXPECT_FALSE(std::filesystem::exists(tree.path("a.txt")));
    EXPECT_TRUE(std::filesystem::exists(m_session.home().path(".local/share/Trash/files/a.txt")));
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(rowOf(QStringLiteral("a.txt")), -1);
    EXPECT_EQ(window().StatusBar1->panelText(0), QStringLiteral("   5 - found"));

    // Rename: the entry is still there under its new name, and so is its row, with its number and the new name
    // split as the walk splits names; a name that starts with a dot is hidden.
    const QString numberOfB = cell(rowOf(QStringLiteral("b.txt")), colNr);
    m_newName = QStringLiteral("renamed.md");
    rightClick(QStringLiteral("b.txt"), colSize, QStringLiteral("Rename..."));
    EXPECT_TRUE(std::filesystem::exists(tree.path("renamed.md")));
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(rowOf(QStringLiteral("b.txt")), -1);
    ASSERT_GE(rowOf(QStringLiteral("renamed.md")), 0);
    EXPECT_EQ(cell(rowOf(QStringLiteral("renamed.md")), colExt), QStringLiteral(".md"));
    EXPECT_EQ(cell(rowOf(QStringLiteral("renamed.md")), colNr), numberOfB);
    EXPECT_EQ(cell(rowOf(QStringLiteral("c.txt")), colNr), numberOfC);
    EXPECT_FALSE(cell(rowOf(QStringLiteral("renamed.md")), colAttr).contains(QLatin1Char('H')));
    m_newName = QStringLiteral(".renamed");
    rightClick(QStringLiteral("renamed.md"), colName, QStringLiteral("Rename..."));
    ASSERT_GE(rowOf(QStringLiteral(".renamed")), 0);
    EXPECT_EQ(cell(rowOf(QStringLiteral(".renamed")), colName).trimmed(), QString());
    EXPECT_TRUE(cell(rowOf(QStringLiteral(".renamed")), colAttr).contains(QLatin1Char('H')));
    // Then the row of the renamed entry goes, as any entry that goes away does.
    rightClick(QStringLiteral(".renamed"), colName, QStringLiteral("Move to Trash"));
    EXPECT_EQ(rows(), 4);

    // Rename onto an existing name is refused with a message naming the file; nothing changes.
    m_newName = QStringLiteral("d.txt");
    rightClick(QStringLiteral("c.txt"), colName, QStringLiteral("Rename..."));
    EXPECT_TRUE(std::filesystem::exists(tree.path("c.txt")));
    ASSERT_EQ(m_session.messages.size(), 1);
    EXPECT_TRUE(m_session.messages.last().contains(qs(tree.path("c.txt")))) << m_session.messages.last().toStdString();
    EXPECT_EQ(rows(), 4);

    // Delete asks first: "no" keeps the file, "yes" removes it (a folder with its contents too).
    rightClick(QStringLiteral("d.txt"), colName, QStringLiteral("Delete..."));
    EXPECT_TRUE(std::filesystem::exists(tree.path("d.txt")));
    m_confirmAnswer = true;
    tree.add(FileItem("dir/inner.txt"));
    rightClick(QStringLiteral("dir"), colName, QStringLiteral("Delete..."));
    EXPECT_FALSE(std::filesystem::exists(tree.path("dir")));
    EXPECT_EQ(rows(), 3);

    // Copy path and Copy put the entry on the clipboard.
    rightClick(QStringLiteral("e.txt"), colName, QStringLiteral("Copy path"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), qs(tree.path("e.txt")));
    rightClick(QStringLiteral("e.txt"), colName, QStringLiteral("Copy"));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->urls(), QList<QUrl> { QUrl::fromLocalFile(qs(tree.path("e.txt"))) });
}

TEST_F(GridCommandsTest, TheDeleteQuestionKeepsTheFileUnlessYesIsChosen)
{
    // The real question box: a stray Enter or Escape must not delete a file for good.
    window().m_confirm = m_realConfirm;
    const struct {
        const char* answer;
        bool deleted;
    } cases[] = { { "Enter", false }, { "Escape", false }, { "Yes", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TempTree tree { FileItem("victim.txt", 10) };
        search(tree.root(), QStringLiteral("*"));
        ASSERT_EQ(rows(), 1);

        QString defaultButton;
        bool answered = false;
        QTimer poll;
        // The question box blocks inside rightClick, so the answer has to come from a timer that
        // fires in the box's own event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks before the box is up do nothing, and the flag stops a later tick from
            // answering a second time.
            if (box == nullptr || answered)
                return;
            answered = true;
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Keys go to the child that has the focus, as real typing would, or to the box itself
            // if none has.
            QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
            const std::string answer = c.answer;
            if (answer == "Enter")
                QTest::keyClick(focused, Qt::Key_Return);
            else if (answer == "Escape")
                QTest::keyClick(focused, Qt::Key_Escape);
            else
                box->button(QMessageBox::Yes)->click();
        });
        poll.start(10);
        rightClick(QStringLiteral("victim.txt"), colName, QStringLiteral("Delete..."));
        poll.stop();

        // Without this check, a delete that never asked would look like a "no" in the first two
        // cases.
        ASSERT_TRUE(answered);
        // Button texts may carry a mnemonic marker, as in "&No", so it is removed before
        // comparing.
        EXPECT_EQ(defaultButton.remove(u'&'), QStringLiteral("No"));
        EXPECT_EQ(std::filesystem::exists(tree.path("victim.txt")), !c.deleted);
        // A deleted entry's row leaves the list.
        EXPECT_EQ(rows(), c.deleted ? 0 : 1);
    }
}

TEST_F(GridCommandsTest, CopyPathAndMoveToTrashActOnEverySelectedRow)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2), FileItem("c.txt", 3) };
    search(tree.root(), QStringLiteral("*"));
    // Rows 0 and 1 selected, the click on row 1.
    window().StringGrid1->selectionModel()->select(
        QItemSelection(window().Model()->index(0, colNr), window().Model()->index(1, colSize)), QItemSelectionModel::ClearAndSelect);
    // The names are read from the grid before the commands run, because the search order is not
    // assumed and the first two rows are gone after the trash step.
    const QString first = cell(0, colName).mid(6) + cell(0, colExt);
    const QString second = cell(1, colName).mid(6) + cell(1, colExt);
    const QString third = cell(2, colName).mid(6) + cell(2, colExt);
    rightClick(second, colName, QStringLiteral("Copy path"));
    // One path per line in grid order, with a line feed between them and none after the last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), qs(tree.root()) + QLatin1Char('/') + first + QLatin1Char('\n') + qs(tree.root()) + QLatin1Char('/') + second);

    rightClick(second, colName, QStringLiteral("Move to Trash"));
    EXPECT_EQ(rows(), 1);
    // The surviving row moves up from index 2 to 0.
    EXPECT_EQ(rowOf(third), 0);
    EXPECT_FALSE(std::filesystem::exists(tree.root() + "/" + first.toStdString()));
    EXPECT_FALSE(std::filesystem::exists(tree.root() + "/" + second.toStdString()));
    EXPECT_EQ(window().StatusBar1->panelText(0), QStringLiteral("   1 - found"));
}

TEST_F(GridCommandsTest, MoveToTrashTakesANameThatIsNotUtf8ByItsBytes)
{
    // The byte 0xff never occurs in valid UTF-8, so a QString cannot carry this name unchanged.
    // The hex escape ends at the "t" because that is no hex digit; a following letter from a to f
    // would be swallowed by it.
    const std::string file = "bad\xfftrash.txt";
    const std::string folder = "dir\xfe";
    TempTree tree { testing::ContentItem(file, "file bytes"), FolderItem(folder), FileItem("other.txt") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 3);
    const std::string trash = m_session.home().path(".local/share/Trash/");
    for (const std::string& name : { file, folder }) {
        SCOPED_TRACE(name);
        // Decoding turns the invalid byte into U+FFFD, and that text is used to find the row. The
        // checks below use the original bytes, so a path rebuilt from the shown text would miss
        // the file.
        rightClick(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), colName, QStringLiteral("Move to Trash"));
        EXPECT_TRUE(m_session.messages.isEmpty()) << m_session.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(std::filesystem::exists(tree.path(name)));
        EXPECT_TRUE(std::filesystem::exists(trash + "files/" + name));
        // The freedesktop trash layout pairs each entry in "files" with a ".trashinfo" record of
        // the same name in "info".
        EXPECT_TRUE(std::filesystem::exists(trash + "info/" + name + ".trashinfo"));
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rowOf(QStringLiteral("other.txt")), 0);
    EXPECT_EQ(window().StatusBar1->panelText(0), QStringLiteral("   1 - found"));
}

TEST_F(GridCommandsTest, ATrashThatCannotTakeTheEntryGivesAMessageAndTheRowStays)
{
    const std::string file = "bad\xfftrash.txt";
    TempTree tree { testing::ContentItem(file, "stays"), FileItem("plain.txt") };
    // A file where the trash's files folder should be.
    m_session.home().add(testing::ContentItem(".local/share/Trash/files", "not a folder"));
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 2);
    // Both an undecodable and an ordinary name must end in the same failure.
    for (const std::string& name : { file, std::string("plain.txt") }) {
        SCOPED_TRACE(name);
        // Emptied on each pass, so the comparison below proves exactly one message per attempt.
        m_session.messages.clear();
        const QString shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        rightClick(shown, colName, QStringLiteral("Move to Trash"));
        EXPECT_EQ(m_session.messages, QStringList { QStringLiteral("Cannot move %1 to the trash.").arg(qs(tree.path(name))) });
        EXPECT_TRUE(std::filesystem::exists(tree.path(name)));
        EXPECT_NE(rowOf(shown), -1);
    }
    EXPECT_EQ(rows(), 2);
}

TEST_F(GridCommandsTest, OpenWithOffersTheApplicationsRegisteredForTheType)
{
    testing::TemporaryDesktop desktop;
    // The MIME database lives in the system's data folders.
    desktop.environment.set("XDG_DATA_DIRS", desktop.tree.path("share") + ":/usr/share");
    desktop.addRecorder("viewer");
    desktop.addApplication("viewer.desktop", "viewer --new %f");
    desktop.tree.add(testing::ContentItem("data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=viewer.desktop;\n"));
    testing::RecordingLauncher launcher;
    // Declared after the launcher, so it is destroyed first and the pointer it was given stays
    // valid for its whole life.
    testing::ScopedLauncher scoped(&launcher);
    // The leading dash and the blank would show up as an option or as two arguments if the name
    // were passed carelessly.
    TempTree tree { testing::ContentItem("-odd name.txt", "text") };
    search(tree.root(), QStringLiteral("*"));

    const std::vector<TOpenWithChoice> choices = OpenWithChoices(tree.path("-odd name.txt"));
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front().name, QStringLiteral("viewer.desktop")) << "the user's own association comes first";
    rightClick(QStringLiteral("-odd name.txt"), colName, QStringLiteral("viewer.desktop"));
    // The application is picked from a submenu, yet only one menu was opened.
    EXPECT_EQ(m_menusShown, 1);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].first, desktop.tree.path("bin/viewer"));
    // "viewer --new %f" becomes two arguments: the option, and the full path in place of %f as a
    // single string.
    EXPECT_EQ(launcher.started[0].second, (std::vector<std::string> { "--new", tree.path("-odd name.txt") }));
}

TEST_F(GridCommandsTest, TheMenuOpensOnEveryCellOfAnExistingEntry)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    search(tree.root(), QStringLiteral("*"));
    int shown = 0;
    for (const int column :
        { colNr, colName, colExt, colFolder, colSize, colAttr, colModified, colCreated, colAccessed }) {
        SCOPED_TRACE(column);
        rightClick(QStringLiteral("a.txt"), column, QString());
        EXPECT_EQ(m_menusShown, ++shown);
    }
    EXPECT_EQ(rows(), 2);
    m_menusShown = 0;
    // An entry that went away after the search: no menu, and its row stays.
    std::filesystem::remove(tree.path("b.txt"));
    rightClick(QStringLiteral("b.txt"), colName, QStringLiteral("Move to Trash"));
    EXPECT_EQ(m_menusShown, 0);
    EXPECT_EQ(rows(), 2);
    // No results: the "No elements found" row has no menu.
    search(tree.root(), QStringLiteral("*.none"));
    window().StringGrid1ContextPopup(window().StringGrid1->visualRect(window().Model()->index(0, colName)).center());
    EXPECT_EQ(m_menusShown, 0);
}

TEST_F(GridCommandsTest, DoubleClicksAndTheSelButtonHandTheRecordsPathToTheDesktop)
{
    testing::RecordingLauncher launcher;
    launcher.fileManagerAnswers = true;
    testing::ScopedLauncher scoped(&launcher);
    // The blank and the dollar sign check that the path survives conversion to a URL and back.
    TempTree tree { FileItem("with blank $x.txt", 1), FolderItem("dir") };
    search(tree.root(), QStringLiteral("*"));
    const int file = rowOf(QStringLiteral("with blank $x.txt"));
    ASSERT_GE(file, 0);

    window().StringGrid1DblClick(window().Model()->index(file, colName));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toLocalFile(), qs(tree.path("with blank $x.txt")));

    window().StringGrid1DblClick(window().Model()->index(file, colFolder));
    ASSERT_EQ(launcher.shown.size(), 1u);
    EXPECT_EQ(QUrl(launcher.shown[0]).toLocalFile(), qs(tree.path("with blank $x.txt")));

    // Other columns do nothing; so does the target column outside target mode.
    window().StringGrid1DblClick(window().Model()->index(file, colSize));
    window().StringGrid1DblClick(window().Model()->index(file, colTarget));
    // The total is still the one open and the one show from above.
    EXPECT_EQ(launcher.calls(), 2u);

    // SelectGridCell takes a row one higher than the model's index, so model row 0 is passed as 1.
    SelectGridCell(window().StringGrid1, file + 1, colSize);
    window().SpeedButton20->click();
    ASSERT_EQ(launcher.shown.size(), 2u);
    EXPECT_EQ(QUrl(launcher.shown[1]).toLocalFile(), qs(tree.path("with blank $x.txt")));
}

TEST_F(GridCommandsTest, ADoubleClickOnAnExistingTargetShowsTheTarget)
{
    testing::RecordingLauncher launcher;
    testing::ScopedLauncher scoped(&launcher);
    const testing::TargetCases cases;
    // 'View target' is offered in the folders that hold shortcuts: here the desktop.
    m_session.setDesktopFolder(cases.links().root());
    window().CB_Target->setChecked(true);
    search(cases.links().root(), QStringLiteral("*"));
    ASSERT_FALSE(window().CB_Target->isHidden());
    for (const auto& [name, row] : cases.expected(false)) {
        SCOPED_TRACE(name);
        // The launcher keeps its calls across the loop, so each pass compares against the count
        // before its own click.
        const std::size_t before = launcher.shown.size();
        window().StringGrid1DblClick(window().Model()->index(rowOf(qs(name)), colTarget));
        EXPECT_EQ(launcher.shown.size() - before, row.exists == "t" ? 1u : 0u);
        // back() is only meaningful when this click added an entry; a target that does not exist
        // adds none.
        if (row.exists == "t") {
            EXPECT_EQ(QUrl(launcher.shown.back()).toLocalFile(), qs(row.target));
        }
    }
}

TEST_F(GridCommandsTest, TheCopyButtonCopiesEveryRowRightAfterASearch)
{
    TempTree tree;
    // No row is selected in this test, so the button has to take all 200 rows by itself.
    for (int i = 0; i < 200; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt", 7));
    search(tree.root(), QStringLiteral("*"));
    window().SpeedButton12->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 202); // the titles, 200 rows and the empty text after the last CR LF
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Nr\u25B3\tName\t")));
    for (int i = 1; i <= 200; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        // Ten fields mean nine TABs in the line, the last field being empty.
        ASSERT_EQ(fields.size(), 10) << lines[i].toStdString();
        EXPECT_EQ(fields[0], QString::number(i));
        EXPECT_TRUE(fields[1].startsWith(QStringLiteral("      f")));
        EXPECT_EQ(fields[4], QStringLiteral("7"));
        EXPECT_EQ(fields[9], QString()) << "the hidden preview column ends the line with a TAB";
    }
}

} // namespace
} // namespace kelvane
