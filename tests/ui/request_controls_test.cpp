// The request controls a user sees on the main window: the base folder and the controls it decides, the quick
// locations and drive buttons, the folder dialog, the clear buttons, the mask presets and the custom buttons, and
// the buttons that open the other windows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"
#include "grid/results_model.h"
#include "shell/mount_table.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/about_window.h"
#include "ui/options_window.h"
#include "window_session.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

using testing::qs;

// Each test starts a session of its own, with no search run yet. The tests act through the
// controls themselves, by clicks, typed keys or set texts, and then read the controls that should
// have followed, or the request that a search was given.
class RequestControlsTest : public ::testing::Test {
protected:
    void SetUp() override { m_session.start(); }

    TForm1& window() { return m_session.window(); }
    TForm6& options() { return m_session.options(); }
    // The text now in the box, whether it was typed, set or put there by a button; the history
    // behind it is not looked at.
    std::string base() { return window().ComboBox1->currentText().toStdString(); }
    std::string masks() { return window().ComboBox2->currentText().toStdString(); }

    // Tells the mode from the fixed masks box. Each call also checks that the "Name:" label agrees
    // with it, so a test that only asks for the mode fails when the two come apart.
    bool filterNameModeShown()
    {
        const bool shown = !window().Edit1->isHidden();
        EXPECT_EQ(!window().Label9->isHidden(), shown) << "the \"Name:\" label goes with the fixed masks";
        return shown;
    }
    /// The mask box's right edge stays in line with the base folder box's.
    void expectMaskBoxLinedUp()
    {
        const QComboBox* combo1 = window().ComboBox1;
        const QComboBox* combo2 = window().ComboBox2;
        // The left edge may move, the right one may not: 84 + 476 and 205 + 355 both end at 560.
        EXPECT_EQ(combo2->x() + combo2->width(), combo1->x() + combo1->width());
        EXPECT_EQ(combo2->y(), 70);
    }

    testing::WindowSession m_session;
};

// ---------------------------------------------------------------------------------------------------------------
// The base folder and what it decides

TEST_F(RequestControlsTest, TheRecentButtonTurnsOnFilterNameModeWithTheMaskBoxMovedRight)
{
    // An ordinary folder comes first, so that the mode seen after the click is the button's doing.
    window().SetBaseFolder(m_session.work().root());
    ASSERT_FALSE(filterNameModeShown());

    window().SpeedButton19->click();
    EXPECT_EQ(base(), m_session.recentFolder());
    EXPECT_FALSE(window().CB_Target->isHidden());
    EXPECT_TRUE(filterNameModeShown());
    EXPECT_EQ(window().Edit1->text(), QStringLiteral("*.lnk;*.url;*.desktop;"));
    // The box starts five pixels after the label, whatever width the label has with the font in
    // use.
    EXPECT_EQ(window().ComboBox2->x(), window().Label9->x() + window().Label9->width() + 5);
    expectMaskBoxLinedUp();

    // With "Name:" where the designer put it (164, 36 wide), the box stands at 205 and is 355 wide.
    window().Label9->setGeometry(164, 74, 36, 16);
    // The label was moved by hand, so the layout is derived again from its present place: 164 + 36
    // + 5 gives 205, and 560 - 205 leaves a width of 355.
    window().UpdateBaseFolderState();
    EXPECT_EQ(window().ComboBox2->geometry(), QRect(205, 70, 355, 23));

    // Back in an ordinary folder the box takes the base folder box's place and width.
    window().SetBaseFolder(m_session.work().root());
    EXPECT_FALSE(filterNameModeShown());
    EXPECT_TRUE(window().CB_Target->isHidden());
    EXPECT_EQ(window().ComboBox2->geometry(), QRect(84, 70, 476, 23));
}

// The text is compared with the recent folder exactly, apart from a single slash at the end. A
// second slash or one letter in the other case makes it an ordinary folder, even where the path
// would lead to the same place.
TEST_F(RequestControlsTest, TheRecentFolderCountsWithOrWithoutItsSlashButNotInAnotherCase)
{
    struct Case {
        std::string text;
        bool recent;
    };
    const std::string recent = m_session.recentFolder();
    std::string otherCase = recent;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    otherCase.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(otherCase.back())));
    // Guards the test's own input: if the last character had no other case, both texts would be
    // equal and the cases below would contradict each other.
    ASSERT_NE(otherCase, recent);
    for (const Case& c : { Case { recent, true }, Case { recent + "/", true }, Case { otherCase, false },
             Case { otherCase + "/", false }, Case { recent + "//", false } }) {
        SCOPED_TRACE(c.text);
        // Typed, letter by letter, as a user does.
        window().ComboBox1->clearEditText();
        // The keys are added to the text already in the box, which is why it is cleared first.
        QTest::keyClicks(window().ComboBox1->lineEdit(), qs(c.text));
        EXPECT_EQ(base(), c.text);
        EXPECT_EQ(window().CB_Target->isHidden(), !c.recent);
        // The target switch and the filter name mode must appear and go together here, since the
        // mode is allowed in the options.
        EXPECT_EQ(filterNameModeShown(), c.recent);
        expectMaskBoxLinedUp();
    }
}

// Two things hang on a recent folder: the target switch, which needs only the folder, and the
// filter name mode, which also needs the option. Turning the option off must take away the second
// and leave the first.
TEST_F(RequestControlsTest, SwitchingFilterNameModeOffInTheOptionsActsAtOnceAndKeepsTheTargetSwitch)
{
    window().SpeedButton19->click();
    ASSERT_TRUE(filterNameModeShown());
    options().CB_AllowFNMode->setChecked(false);
    EXPECT_FALSE(filterNameModeShown());
    EXPECT_FALSE(window().CB_Target->isHidden());
    // The place and width of the box in an ordinary folder, although the base is still the recent
    // one.
    EXPECT_EQ(window().ComboBox2->geometry(), QRect(84, 70, 476, 23));
    EXPECT_FALSE(window().SearchRequest().AllowFilterNameMode);

    // The mode comes back without the base folder being set again.
    options().CB_AllowFNMode->setChecked(true);
    EXPECT_TRUE(filterNameModeShown());
    expectMaskBoxLinedUp();
}

// The marker is checked on short paths typed key by key, then on one path that is too long for a
// single system call.
TEST_F(RequestControlsTest, TheMissingFolderMarkerFollowsTheTextAsItIsTyped)
{
    TempTree tree { FileItem("file.txt"), FolderItem("sub") };
    struct Case {
        std::string text;
        bool marked;
    };
    // The path of an existing file is not marked, so the marker asks whether something exists, not
    // whether it is a folder. "su" is the beginning of the existing "sub" and must still count as
    // missing, and so must an empty text.
    for (const Case& c : { Case { tree.root(), false }, Case { tree.path("sub"), false },
             Case { tree.path("file.txt"), false }, Case { tree.path("su"), true }, Case { tree.path("gone"), true },
             Case { "", true } }) {
        SCOPED_TRACE(c.text);
        window().ComboBox1->clearEditText();
        QTest::keyClicks(window().ComboBox1->lineEdit(), qs(c.text));
        EXPECT_EQ(window().Label3->isHidden(), !c.marked);
    }
    EXPECT_EQ(window().Label3->toolTip(), QStringLiteral("Directory does not exist"));

    // A folder whose path is longer than the 4096 bytes a path can have in one call exists all the same.
    std::vector<std::string> names(90, std::string(60, 'd'));
    // The number at the end makes the names distinct and 61 or 62 characters long, so 90 of them
    // with their slashes add 5660 characters to the root.
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] += std::to_string(i);
    tree.addChain("", names, {});
    std::string deep = tree.root();
    for (const std::string& name : names)
        deep += "/" + name;
    // Makes sure that the path really is beyond the limit; a shorter one would leave the long case
    // untested.
    ASSERT_GT(deep.size(), 5000u);
    window().ComboBox1->setEditText(qs(deep));
    EXPECT_TRUE(window().Label3->isHidden());
    // The counterpart to the check above: a long path must not count as existing merely because of
    // its length.
    window().ComboBox1->setEditText(qs(deep + "/gone"));
    EXPECT_FALSE(window().Label3->isHidden());
}

TEST_F(RequestControlsTest, TheSystemFoldersDirectlyInsideTheBaseCanBeLeftOut)
{
    // /usr and /opt stand for the Windows and Program Files folders.
    window().SetBaseFolder("/");
    EXPECT_FALSE(window().Label11->isHidden());
    EXPECT_EQ(window().Label11->text(), QStringLiteral("Exclude:"));
    ASSERT_EQ(std::filesystem::is_directory("/usr"), true);
    EXPECT_FALSE(window().CB_Windows->isHidden());
    EXPECT_EQ(window().CB_Windows->text(), QStringLiteral("/usr"));
    EXPECT_EQ(window().CB_Windows->x(), window().Label11->x() + window().Label11->width() + 10);
    EXPECT_EQ(window().CB_PrFiles->isHidden(), !std::filesystem::is_directory("/opt"));
    if (!window().CB_PrFiles->isHidden()) {
        EXPECT_EQ(window().CB_PrFiles->text(), QStringLiteral("/opt"));
        EXPECT_EQ(window().CB_PrFiles->x(), window().CB_Windows->x() + window().CB_Windows->width() + 2);
    }

    // The searches below are about the request they take, not about the machine's folders: each is stopped at its
    // first event point in the walk (a Stop before the walk is forgotten as the walk starts), so that neither walks
    // the whole file system, with whatever other programs keep in it.
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::EventsLetThrough)
            window().BitBtn2->click();
    });

    // A checked box keeps the walk out of its folder.
    window().CB_Windows->setChecked(true);
    window().ComboBox2->setEditText(QStringLiteral("no such name"));
    window().BitBtn1->click();
    EXPECT_EQ(window().SearchRequest().ExcludedFolders, std::vector<std::string> { "/usr/" });
    EXPECT_TRUE(window().Searcher()->Stopped());

    // Elsewhere the row goes; the boxes keep their captions and checks.
    window().SetBaseFolder("/home");
    EXPECT_TRUE(window().Label11->isHidden());
    EXPECT_TRUE(window().CB_Windows->isHidden());
    EXPECT_TRUE(window().CB_PrFiles->isHidden());
    EXPECT_TRUE(window().CB_Windows->isChecked());
    EXPECT_EQ(window().CB_Windows->text(), QStringLiteral("/usr"));
    window().BitBtn1->click();
    EXPECT_TRUE(window().SearchRequest().ExcludedFolders.empty());
}

// The base is set back to an ordinary folder before each click, so no result can be left over from
// the button before.
TEST_F(RequestControlsTest, EachQuickLocationSetsItsFolderAndAMissingOneEmptiesTheBase)
{
    // The session's home has a desktop, a Recent folder, an applications menu and a cache, but no Documents.
    struct Case {
        QToolButton* button;
        std::string folder;
        // Whether the target switch must show once the button has been pressed. Of the six
        // locations only the cache folder leaves it hidden.
        bool shortcutFolder;
    };
    const std::vector<Case> cases {
        { window().SpeedButton19, m_session.recentFolder(), true },
        { window().SpeedButton1, m_session.home().path("Desktop"), true },
        { window().SpeedButton2, "", true },
        { window().SpeedButton21, m_session.home().path(".local/share/applications"), true },
        { window().SpeedButton18, "", true },
        { window().SpeedButton3, m_session.home().path(".cache"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        window().SetBaseFolder(m_session.work().root());
        c.button->click();
        EXPECT_EQ(base(), c.folder);
        // An emptied base is marked as missing, while the folders that were found are not.
        EXPECT_EQ(window().Label3->isHidden(), !c.folder.empty());
        // A folder this system lacks (Favorites) has an empty key, which the emptied base shares.
        EXPECT_EQ(window().CB_Target->isHidden(), !c.shortcutFolder);
    }
    // No Office recent folder here: its button stays away.
    EXPECT_TRUE(window().SpeedButton25->isHidden());
    EXPECT_EQ(window().SpeedButton1->text(), QStringLiteral("Desktop"));
    EXPECT_EQ(window().SpeedButton2->toolTip(), QStringLiteral("Documents"));
}

// Built without the fixture, whose SetUp would start the session too early: the Office folder has
// to be in the home folder before start().
TEST(RequestControlsOffice, AnOfficeRecentFolderShowsItsButtonAndCountsAsARecentFolder)
{
    testing::WindowSession session;
    const std::string office = session.home().path(".config/Microsoft/Office/Recent");
    session.home().add(FileItem(".config/Microsoft/Office/Recent/letter.lnk"));
    TForm1& window = session.start();
    ASSERT_FALSE(window.SpeedButton25->isHidden());
    // Leaves the recent folder, if the session began in one, so that the target switch and the
    // name mode below come from the click.
    window.SetBaseFolder("/");
    window.SpeedButton25->click();
    EXPECT_EQ(window.ComboBox1->currentText().toStdString(), office);
    EXPECT_FALSE(window.CB_Target->isHidden());
    EXPECT_FALSE(window.Edit1->isHidden());
}

// The buttons are compared one by one with the mount table, in the table's order: first their
// places, then what a click sets.
TEST_F(RequestControlsTest, ADriveButtonSetsItsMountPointWithASlash)
{
    const std::vector<QToolButton*>& drives = window().DriveButtons();
    // The table is read anew here, so the two lists agree only as long as nothing is mounted or
    // unmounted after the session has started.
    const std::vector<TMountedDrive> mounted = MountedDrives();
    ASSERT_EQ(drives.size(), mounted.size());
    ASSERT_FALSE(drives.empty()) << "the root file system is always mounted";
    // From the left, after the "Drives:" anchor, in the row of the quick locations, side by side.
    EXPECT_EQ(drives[0]->pos(), QPoint(window().Label10->x() + window().Label10->width() + 2, 40));
    for (std::size_t n = 0; n < drives.size(); ++n) {
        SCOPED_TRACE(mounted[n].mountPoint);
        EXPECT_EQ(drives[n]->height(), window().SpeedButton3->height());
        EXPECT_GE(drives[n]->width(), 40);
        if (n > 0) {
            // One pixel lies between neighbours, so the place of a button depends on the widths of
            // those before it.
            EXPECT_EQ(drives[n]->x(), drives[n - 1]->x() + drives[n - 1]->width() + 1);
        }
        window().SetBaseFolder(m_session.work().root());
        drives[n]->click();
        // The root is already a slash and gets no second one; another mount point, such as
        // /media/disk, becomes /media/disk/.
        const std::string expected = mounted[n].mountPoint == "/" ? "/" : mounted[n].mountPoint + "/";
        EXPECT_EQ(base(), expected);
        // A mount point exists, so the marker must go with the click.
        EXPECT_TRUE(window().Label3->isHidden());
    }
}

TEST_F(RequestControlsTest, TheFolderDialogStartsAtTheBaseAndACancelChangesNothing)
{
    TempTree tree { FolderItem("chosen") };
    std::vector<QString> asked;
    std::optional<QString> answer = qs(tree.path("chosen"));
    // Stands in for the dialog, so the test needs no one to answer it. It notes the folder it was
    // opened with and gives back the present value of answer; as that is captured by reference,
    // the reset further down turns the next call into a cancel.
    window().m_chooseFolder = [&](const QString& initial) {
        asked.push_back(initial);
        return answer;
    };
    window().SetBaseFolder(tree.root());
    window().Button1->click();
    // Compares the whole list, so it also proves that the dialog was asked exactly once.
    EXPECT_EQ(asked, std::vector<QString> { qs(tree.root()) });
    EXPECT_EQ(base(), tree.path("chosen"));

    // A cancel keeps the text, and still re-derives the controls (the marker shows that the folder went).
    answer.reset();
    // The folder is removed behind the window's back. The text stays the same, so it is the click
    // that must look again and bring up the marker.
    std::filesystem::remove(tree.path("chosen"));
    window().Button1->click();
    EXPECT_EQ(base(), tree.path("chosen"));
    EXPECT_FALSE(window().Label3->isHidden());
}

// A search comes first, because that is what puts the texts into the histories. Each clear button
// must then empty its own text and leave the other text, the base folder and the history entries
// alone.
TEST_F(RequestControlsTest, TheClearButtonsEmptyTheirTextsAndKeepTheHistories)
{
    TempTree tree { FileItem("a.txt") };
    window().SetBaseFolder(tree.root());
    window().ComboBox2->setEditText(QStringLiteral("*.txt"));
    // Turned on so that the search also uses the text box for file contents and puts "needle" into
    // its history.
    window().CB_FileCont_Search->setChecked(true);
    window().ComboBox3->setEditText(QStringLiteral("needle"));
    window().BitBtn1->click();
    ASSERT_EQ(window().ComboBox2->count(), 1);
    ASSERT_EQ(window().ComboBox3->count(), 1);

    window().SpeedButton17->click();
    EXPECT_EQ(masks(), "");
    EXPECT_EQ(window().ComboBox2->count(), 1);
    EXPECT_EQ(window().ComboBox3->currentText(), QStringLiteral("needle"));
    window().SpeedButton23->click();
    EXPECT_EQ(window().ComboBox3->currentText(), QString());
    EXPECT_EQ(window().ComboBox3->count(), 1);
    EXPECT_EQ(base(), tree.root());
}

// ---------------------------------------------------------------------------------------------------------------
// Mask presets and custom buttons

TEST_F(RequestControlsTest, EachPresetAddsItsMasks)
{
    // A preset button, the caption it must show and the exact text it puts into an empty mask box.
    // Each list ends with a semicolon, so another one can follow it directly.
    struct Case {
        QToolButton* button;
        const char* caption;
        const char* masks;
    };
    const std::vector<Case> cases {
        { window().SpeedButton14, "doc", "*.doc;*.docx;*.dot;*.dotx;*.rtf;" },
        { window().SpeedButton11, "xls", "*.xls;*.xlsx;*.xlt;*.xltx;" },
        { window().SpeedButton4, "Image", "*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.tif;" },
        { window().SpeedButton5, "Video", "*.avi;*.mpg;*.mpeg;*.mkv;*.mov;*.wmv;*.flv;*.mp4;" },
        { window().SpeedButton6, "Audio", "*.mp3;*.wma;*.wav;*.aac;*.ogg;*.ra;" },
        { window().SpeedButton9, "Arch", "*.zip;*.7z;*.rar;*.arj;*.lzh;*.cab;" },
        { window().SpeedButton7, "Text", "*.pdf;*.txt;*.log;*.xml;*.htm;*.html;*.mht;" },
        { window().SpeedButton26, "Sht", "*.lnk;*.url;*.desktop;" },
        { window().SpeedButton13, "**", "**;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption));
        // Presets add to what is there, so the box is emptied before each one.
        window().ComboBox2->setEditText(QString());
        c.button->click();
        EXPECT_EQ(masks(), c.masks);
    }
}

// The text in the box is trimmed, then the preset is put right behind it. "  *.c; " becomes "*.c;"
// and then "*.c;**;", and a text of blanks shrinks to nothing, so that the preset stands alone. A
// preset pressed twice is added twice.
TEST_F(RequestControlsTest, PresetsAreAppendedAsTheyAreAndABlankListIsReplaced)
{
    struct Case {
        const char* before;
        std::vector<QToolButton*> clicks;
        const char* after;
    };
    const std::vector<Case> cases {
        { "", { window().SpeedButton14, window().SpeedButton11 },
            "*.doc;*.docx;*.dot;*.dotx;*.rtf;*.xls;*.xlsx;*.xlt;*.xltx;" },
        // No separator is put in.
        { "*.txt", { window().SpeedButton26 }, "*.txt*.lnk;*.url;*.desktop;" },
        { "   \t ", { window().SpeedButton13 }, "**;" },
        { "  *.c; ", { window().SpeedButton13 }, "*.c;**;" },
        { "", { window().SpeedButton13, window().SpeedButton13 }, "**;**;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        window().ComboBox2->setEditText(QString::fromUtf8(c.before));
        for (QToolButton* button : c.clicks)
            button->click();
        // Checked after the last click, so the first and last cases cover two presets in a row.
        EXPECT_EQ(masks(), c.after);
    }
}

// The mask box doubles as the name filter while the fixed masks stand beside it. A preset goes
// into that box as usual and must not end the mode.
TEST_F(RequestControlsTest, InFilterNameModeThePresetsGoToTheNameFilter)
{
    window().SpeedButton19->click();
    ASSERT_TRUE(filterNameModeShown());
    window().ComboBox2->setEditText(QString());
    window().SpeedButton7->click();
    EXPECT_EQ(masks(), "*.pdf;*.txt;*.log;*.xml;*.htm;*.html;*.mht;");
    EXPECT_TRUE(filterNameModeShown());
}

TEST_F(RequestControlsTest, WideCustomCaptionsNeverRunOverTheFilterLabelOrTheExclusionRow)
{
    // The row under the presets: the custom buttons, the blue "Filter" label and, in a base folder that holds /usr,
    // the exclusion row. Whatever the captions (eight wide letters typed in Options, a huge one from a hand-edited
    // settings file, a short one again), nothing in it covers anything else, and it stays inside the window.
    window().SetBaseFolder("/");
    ASSERT_FALSE(window().Label11->isHidden()) << "this test needs a /usr folder";
    // Shown by hand, without setting up a filter, so that the label takes its place in the row.
    window().Lab_FilExc->show();
    // The second button is hidden at the start and would otherwise leave its part of the row
    // unused.
    window().SetMyButVisible(2, true);
    // The order matters: the short caption comes last and shows that the row moves back after the
    // huge one.
    for (const QString& caption : { QStringLiteral("WWWWWWWW"), QString(20000, QLatin1Char('W')), QStringLiteral("ab") }) {
        window().SetMyButCaption(1, caption);
        window().SetMyButCaption(2, caption);
        window().UpdateBaseFolderState();
        std::vector<QWidget*> row { window().SB_MyBut1, window().SB_MyBut2, window().Lab_FilExc, window().Label11,
            window().CB_Windows };
        // The second exclusion box joins the row only on a machine where it shows.
        if (!window().CB_PrFiles->isHidden())
            row.push_back(window().CB_PrFiles);
        for (std::size_t i = 1; i < row.size(); ++i) {
            // The two flat custom buttons share their edge, as the design places them.
            const int shared = i == 1 ? 2 : 0;
            // Comparing neighbours from left to right is enough: if each one ends before the next
            // begins, no two in the row can overlap.
            EXPECT_LE(row[i - 1]->x() + row[i - 1]->width() - shared, row[i]->x())
                << row[i - 1]->objectName().toStdString() << " runs over " << row[i]->objectName().toStdString()
                << " with captions of " << caption.size() << " letters";
        }
        // The last control ends furthest to the right, so its edge stands for the whole row.
        EXPECT_LE(row.back()->x() + row.back()->width(), window().width()) << caption.size() << " letters";
    }
    // Short captions leave everything where the design has it.
    EXPECT_EQ(window().Lab_FilExc->x(), 472);
    EXPECT_EQ(window().Label11->x(), 514);
}

// Follows the edits of the Options window as a user would type in them: first the caption and its
// limit, then the masks, then the second button with its own pair of edits.
TEST_F(RequestControlsTest, TheCustomButtonsFollowTheOptionsEditsLetterByLetter)
{
    TForm6& opts = options();
    ASSERT_EQ(opts.Edit1->text(), QStringLiteral("MyBut1"));
    // With the old caption selected, the first key replaces it; otherwise "Pi" would be added to
    // "MyBut1".
    opts.Edit1->selectAll();
    QTest::keyClicks(opts.Edit1, QStringLiteral("Pi"));
    EXPECT_EQ(window().SB_MyBut1->text(), QStringLiteral("Pi"));
    QTest::keyClicks(opts.Edit1, QStringLiteral("ctures"));
    EXPECT_EQ(window().SB_MyBut1->text(), QStringLiteral("Pictures"));
    // A ninth character cannot be typed.
    QTest::keyClicks(opts.Edit1, QStringLiteral("X"));
    EXPECT_EQ(opts.Edit1->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(window().SB_MyBut1->text(), QStringLiteral("Pictures"));
    // The caption is shown whole, and the second button moves along so that the two never overlap.
    EXPECT_GE(window().SB_MyBut1->width(), window().SB_MyBut1->fontMetrics().horizontalAdvance(QStringLiteral("Pictures")));
    // The two pixels are the edge the flat buttons share.
    EXPECT_GE(window().SB_MyBut2->x(), window().SB_MyBut1->x() + window().SB_MyBut1->width() - 2);

    // The masks: trimmed when the button adds them.
    QTest::keyClicks(opts.Edit2, QStringLiteral("  *.png;*.jpg; "));
    // The present list and the button's masks are both trimmed, so "*.gif;" and "  *.png;*.jpg; "
    // join without a blank between them or at the end.
    window().ComboBox2->setEditText(QStringLiteral("*.gif;"));
    window().SB_MyBut1->click();
    EXPECT_EQ(masks(), "*.gif;*.png;*.jpg;");

    // An emptied edit adds nothing; the list is still trimmed.
    opts.Edit2->clear();
    // The click works on the list even when the button has no masks: the blanks around "*.gif;"
    // go, and a list of blanks alone becomes empty.
    window().ComboBox2->setEditText(QStringLiteral("  *.gif; "));
    window().SB_MyBut1->click();
    EXPECT_EQ(masks(), "*.gif;");
    window().ComboBox2->setEditText(QStringLiteral("   "));
    window().SB_MyBut1->click();
    EXPECT_EQ(masks(), "");

    // The second button: shown by its "True" box at once, with its own caption and masks.
    EXPECT_TRUE(window().SB_MyBut2->isHidden());
    // The box acts without the Options window being closed or a search being started.
    opts.CheckBox11->setChecked(true);
    EXPECT_FALSE(window().SB_MyBut2->isHidden());
    opts.Edit3->selectAll();
    QTest::keyClicks(opts.Edit3, QStringLiteral("Src"));
    QTest::keyClicks(opts.Edit4, QStringLiteral("*.c;*.h;"));
    EXPECT_EQ(window().SB_MyBut2->text(), QStringLiteral("Src"));
    window().SB_MyBut2->click();
    // The list was left empty by the first button, so only the second button's masks stand here.
    EXPECT_EQ(masks(), "*.c;*.h;");
    opts.CheckBox10->setChecked(false);
    EXPECT_TRUE(window().SB_MyBut1->isHidden());
}

// Sets both buttons up in one run and reads them in the next, from the main window and from the
// Options window, which must agree.
TEST_F(RequestControlsTest, TheCustomButtonsComeBackInTheNextRunAndTheOptionsWindowTakesThem)
{
    // QLineEdit::setText sends textChanged but not textEdited, so these values must get through
    // without a key being pressed.
    options().Edit1->setText(QStringLiteral("Mine"));
    options().Edit2->setText(QStringLiteral("*.md;"));
    options().CheckBox11->setChecked(true);
    options().Edit3->setText(QStringLiteral("Other"));
    options().Edit4->setText(QStringLiteral("*.rst;"));

    TForm1& next = m_session.restart();
    EXPECT_EQ(next.SB_MyBut1->text(), QStringLiteral("Mine"));
    EXPECT_FALSE(next.SB_MyBut2->isHidden());
    EXPECT_EQ(next.SB_MyBut2->text(), QStringLiteral("Other"));
    // Fetched again after the restart, like the main window, so that the values are those of the
    // new run.
    TForm6& opts = m_session.options();
    EXPECT_EQ(opts.Edit1->text(), QStringLiteral("Mine"));
    EXPECT_EQ(opts.Edit2->text(), QStringLiteral("*.md;"));
    // This box was not touched in the first run, so its starting state must also survive the
    // restart.
    EXPECT_TRUE(opts.CheckBox10->isChecked());
    EXPECT_TRUE(opts.CheckBox11->isChecked());
    EXPECT_EQ(opts.Edit3->text(), QStringLiteral("Other"));
    EXPECT_EQ(opts.Edit4->text(), QStringLiteral("*.rst;"));
    next.ComboBox2->setEditText(QString());
    next.SB_MyBut2->click();
    EXPECT_EQ(next.ComboBox2->currentText(), QStringLiteral("*.rst;"));
}

// "Downloads2026" has 13 letters, more than the eight that can be typed. A QLineEdit cuts a text
// set from code at its maximum length, so a fixed limit of eight would lose the end of the stored
// caption.
TEST(RequestControlsSettings, ALongerCaptionFromTheSettingsFileIsNotCutButCannotGrow)
{
    testing::WindowSession session;
    // Written before start(), so that the windows find the caption as they come up.
    session.putSettings(testing::IniText({ { "Form", { { "SB_MyBut1_Caption", "Downloads2026" } } } }));
    TForm1& window = session.start();
    TForm6& opts = session.options();
    EXPECT_EQ(window.SB_MyBut1->text(), QStringLiteral("Downloads2026"));
    EXPECT_EQ(opts.Edit1->text(), QStringLiteral("Downloads2026"));
    // Puts the cursor at the end without selecting the text; a key typed over a selection would
    // replace it.
    opts.Edit1->end(false);
    QTest::keyClicks(opts.Edit1, QStringLiteral("x"));
    EXPECT_EQ(opts.Edit1->text(), QStringLiteral("Downloads2026"));
    QTest::keyClick(opts.Edit1, Qt::Key_Backspace);
    // Shortening still works above the limit: 12 letters are left, and the button takes the new
    // caption at once.
    EXPECT_EQ(window.SB_MyBut1->text(), QStringLiteral("Downloads202"));
}

// The checkbox stays hidden, so the settings file is what turns this choice on. The request must
// hold it right after the start, before a search is run and without the box being clicked.
TEST(RequestControlsSettings, AStoredFolderTargetExclusionIsOnFromTheStartWithoutAControl)
{
    testing::WindowSession session;
    session.putSettings(
        testing::IniText({ { "FormOptions", { { "CB_ViewTarget_ExcludeExistDirs_Checked", "1" } } } }));
    TForm1& window = session.start();
    EXPECT_TRUE(session.options().CB_ViewTarget_ExcludeExistDirs->isChecked());
    EXPECT_TRUE(session.options().CB_ViewTarget_ExcludeExistDirs->isHidden());
    EXPECT_TRUE(window.SearchRequest().ExcludeExistingDirTargets);
}

// Checks the second button's box in the middle of a search. The button must stay away until the
// search ends, as the drive buttons do, and then appear without a further step.
TEST_F(RequestControlsTest, ACustomButtonShownDuringASearchAppearsWhenItEnds)
{
    TempTree tree { FileItem("a.txt") };
    window().SetBaseFolder(tree.root());
    window().ComboBox2->setEditText(QStringLiteral("*"));
    // Starts as false, so the test fails if the step waited for below does not come during the
    // search.
    bool hiddenDuring = false;
    bool drivesHiddenDuring = true;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        // Lets the body run once: as soon as the box is checked, later steps return here.
        if (step != TSearchStep::EventsLetThrough || !window().SB_MyBut2->isHidden() || options().CheckBox11->isChecked())
            return;
        options().CheckBox11->setChecked(true);
        hiddenDuring = window().SB_MyBut2->isHidden();
        // Gathers the state of the drive buttons into one value; a single button that still shows
        // turns it to false for good.
        for (QToolButton* drive : window().DriveButtons())
            drivesHiddenDuring = drivesHiddenDuring && drive->isHidden();
    });
    window().BitBtn1->click();
    EXPECT_TRUE(hiddenDuring);
    EXPECT_TRUE(drivesHiddenDuring);
    // The click has returned, so the search is over and the choice made during it must now take
    // effect.
    EXPECT_FALSE(window().SB_MyBut2->isHidden());
    for (QToolButton* drive : window().DriveButtons())
        EXPECT_FALSE(drive->isHidden());
}

// ---------------------------------------------------------------------------------------------------------------
// The buttons that open the other windows

TEST_F(RequestControlsTest, OptionsAboutAndCloseDoWhatTheySay)
{
    EXPECT_TRUE(options().isHidden());
    window().SpeedButton22->click();
    EXPECT_TRUE(options().isVisible());
    // Neither window may block the main window, which is still clicked while both are open.
    EXPECT_FALSE(options().isModal());

    TForm2& about = m_session.about();
    window().SpeedButton27->click();
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isModal());

    // Closing the main window must take the open Options window with it.
    window().SpeedButton24->click();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(options().isVisible());
}

} // namespace
} // namespace kelvane
