// The windows' life cycle and the state they keep between runs in "Kelvane.ini": what a run writes, what the next
// run in the same working folder gets back, and the request texts at start-up.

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

#include "engine/kv_file_searcher.h"
#include "engine/untrusted_mounts.h"
#include "grid/results_grid.h"
#include "rewrite_watch.h"
#include "session_state_fixture.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace session_state_test;

// ---------------------------------------------------------------------------------------------------------------
// Start-up and the first run

TEST_F(SessionStateTest, StartUpMakesTheSecondaryWindowsHiddenAndRestoresTheRequestTexts)
{
    TForm1& window = m_session.start();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvane 1.1"));
    QWidget* filter = &m_session.filter();
    QWidget* options = &m_session.options();
    QWidget* about = &m_session.about();
    // In Qt a child widget is normally drawn inside its parent. These three are windows of their
    // own and yet children of the main window, so they are deleted along with it, and isHidden()
    // shows that no start-up step has left them showing.
    for (QWidget* secondary : std::initializer_list<QWidget*> { filter, options, about }) {
        SCOPED_TRACE(secondary->objectName().toStdString());
        EXPECT_TRUE(secondary->isWindow());
        EXPECT_TRUE(secondary->isHidden());
        EXPECT_EQ(secondary->parentWidget(), &window);
    }
    EXPECT_EQ(filter->windowTitle(), QStringLiteral("Filter"));
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    // The Options window's restore ended with the request texts: the Recent folder and no masks.
    EXPECT_EQ(window.ComboBox1->currentText(), qs(m_session.recentFolder()));
    EXPECT_EQ(window.ComboBox2->currentText(), QString());
    // Nothing is written before the close.
    EXPECT_FALSE(std::filesystem::exists(m_session.settingsPath()));
}

TEST_F(SessionStateTest, AFirstRunClosedAtOnceWritesTheWholeFileInItsOrder)
{
    const QRect normal = m_session.start().geometry();
    ASSERT_EQ(normal.size(), QSize(798, 554));
    ASSERT_TRUE(m_session.close());
    EXPECT_EQ(m_session.settingsBytes(), firstRunFile(m_session.recentFolder(), normal));
    EXPECT_TRUE(m_session.messages.isEmpty());
}

// A close rewrites the file twice, whatever the file holds: once for the Options window's section, once for the main
// window's own keys together with its properties and grid values.
TEST_F(SessionStateTest, ACloseRewritesTheFileOncePerSave)
{
    const std::string big(200000, 'x');
    for (const bool withFile : { false, true }) {
        SCOPED_TRACE(withFile ? "a file with large values and many sections" : "no file");
        std::filesystem::remove(m_session.settingsPath());
        if (withFile) {
            std::string bytes = "[Form]\r\nComboBox3_Text=" + big
                + "\r\n\r\n[Form.ComboBox3_Items]\r\nCount=2\r\nItem0=" + big + "\r\nItem1=needle\r\n";
            for (int i = 0; i < 20000; ++i)
                bytes += "\r\n[Other" + std::to_string(i) + "]\r\nk=v\r\n";
            m_session.putSettings(bytes);
        }
        TForm1& window = m_session.start();
        window.CB_Target->setChecked(true);
        testing::RewriteWatch watch(m_session.work().root(), "Kelvane.ini");
        ASSERT_TRUE(m_session.close());
        EXPECT_EQ(watch.count(), 2);
        EXPECT_TRUE(m_session.messages.isEmpty());
        TForm1& next = m_session.start();
        EXPECT_TRUE(next.CB_Target->isChecked());
        EXPECT_EQ(next.ComboBox3->count(), withFile ? 2 : 0);
        if (withFile) {
            EXPECT_TRUE(next.ComboBox3->itemText(0).toStdString() == big);
        }
        m_session.close();
    }
}

TEST_F(SessionStateTest, HistoriesGetListSectionsAfterTheFormSectionAndEmptyOnesNone)
{
    TForm1& window = m_session.start();
    setItems(window.ComboBox1, { QStringLiteral("/srv/b"), QStringLiteral(" /srv/a ") });
    setItems(window.ComboBox3, { QStringLiteral("needle") });
    // Filling a list shows its first entry; the texts go back to what a first run has.
    window.ComboBox1->setEditText(qs(m_session.recentFolder()));
    window.ComboBox3->setEditText(QString());
    const QRect normal = window.geometry();
    ASSERT_TRUE(m_session.close());
    const std::string expected = firstRunFile(m_session.recentFolder(), normal) + "\r\n"
        + IniText({ { "Form.ComboBox1_Items", { { "Count", "2" }, { "Item0", "/srv/b" }, { "Item1", " /srv/a " } } },
            { "Form.ComboBox3_Items", { { "Count", "1" }, { "Item0", "needle" } } } });
    EXPECT_EQ(m_session.settingsBytes(), expected);

    // An entry comes back without the blanks at its ends; a history emptied since leaves no section.
    TForm1& next = m_session.start();
    EXPECT_EQ(items(next.ComboBox1), (QStringList { QStringLiteral("/srv/b"), QStringLiteral("/srv/a") }));
    next.ComboBox3->clear();
    ASSERT_TRUE(m_session.close());
    EXPECT_EQ(m_session.settingsBytes().find("[Form.ComboBox3_Items]"), std::string::npos);
    EXPECT_EQ(items(m_session.start().ComboBox3), QStringList());
}

// ---------------------------------------------------------------------------------------------------------------
// Every kept value comes back in the next run

struct KeptState {
    // Only a label for the failure message: nothing is looked up with it, which is why one entry
    // can stand for all 13 widths. The two functions below reach the value themselves.
    const char* key;
    // Variant 0 moves away from the design state, variant 1 to another value (mostly back to the design).
    std::function<void(TForm1&, int)> set;
    std::function<void(TForm1&, int)> expectBack;
};

std::vector<KeptState> keptStates(const std::string& someFolder)
{
    std::vector<KeptState> states;
    // A check box kept in a section: set it, and see it come back with its effect.
    auto checkBox = [&](const char* key, std::function<QCheckBox*(TForm1&)> box, bool design,
                        std::function<void(TForm1&, bool)> effect) {
        states.push_back(
            { key, [box, design](TForm1& w, int variant) { box(w)->setChecked(variant == 0 ? !design : design); },
                [box, design, effect](TForm1& w, int variant) {
                    const bool on = variant == 0 ? !design : design;
                    EXPECT_EQ(box(w)->isChecked(), on);
                    if (effect)
                        effect(w, on);
                } });
    };
    // The options go first: the Arial switch sets the grid's font size, which is kept as a value of its own.
    checkBox(
        "CB_AllowFNMode_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_AllowFNMode; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.AllowFilterNameMode(), on); });
    checkBox(
        "CB_FontArial_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_FontArial; }, false,
        [](TForm1& w, bool on) {
            EXPECT_EQ(w.StringGrid1->fontIsArial(), on);
            EXPECT_EQ(w.CB_Files->font().family() == QStringLiteral("Arial"), on);
            EXPECT_EQ(testing::OptionsOf(w).CB_Load_ComboBoxes->font().family() == QStringLiteral("Arial"), on);
        });
    checkBox(
        "CB_Grid_UseAColor_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_Grid_UseAColor; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->useAlternateColor(), on); });
    checkBox(
        "CB_ShowColumn_Creation_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_ShowColumn_Creation; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->isColumnHidden(colCreated), !on); });
    checkBox(
        "CB_ShowColumn_LastAccess_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_ShowColumn_LastAccess; },
        true, [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->isColumnHidden(colAccessed), !on); });
    checkBox(
        "CB_ViewTarget_ExcludeExistDirs_Checked",
        [](TForm1& w) { return testing::OptionsOf(w).CB_ViewTarget_ExcludeExistDirs; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.LiveOptions().ExcludeExistingDirTargets, on); });
    checkBox(
        "CB_TryToReadAsUTF8_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_TryToReadAsUTF8; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.TryToReadAsUtf8(), on); });
    checkBox(
        "CB_UseListingIndex_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_UseListingIndex; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.UseListingIndex(), on); });

    checkBox(
        "CB_FileCont_CaseSens_Checked", [](TForm1& w) { return w.CB_FileCont_CaseSens; }, false, nullptr);
    checkBox(
        "CB_FileCont_Search_Checked", [](TForm1& w) { return w.CB_FileCont_Search; }, false,
        [](TForm1& w, bool on) {
            EXPECT_EQ(w.ComboBox3->isHidden(), !on);
            EXPECT_EQ(w.StringGrid1->isColumnHidden(colPreview), !on);
        });
    checkBox(
        "CB_Files_Checked", [](TForm1& w) { return w.CB_Files; }, true, nullptr);
    checkBox(
        "CB_Folders_Checked", [](TForm1& w) { return w.CB_Folders; }, true, nullptr);
    checkBox(
        "CB_PrFiles_Checked", [](TForm1& w) { return w.CB_PrFiles; }, false, nullptr);
    checkBox(
        "CB_Subfolders_Checked", [](TForm1& w) { return w.CB_Subfolders; }, true, nullptr);
    checkBox(
        "CB_Target_Checked", [](TForm1& w) { return w.CB_Target; }, false, nullptr);
    checkBox(
        "CB_Windows_Checked", [](TForm1& w) { return w.CB_Windows; }, false, nullptr);
    checkBox(
        "CB_WholeWords_Checked", [](TForm1& w) { return w.CB_WholeWords; }, false, nullptr);
    checkBox(
        "CB_Documents_Checked", [](TForm1& w) { return w.CB_Documents; }, false, nullptr);

    // Histories before texts: filling a list may change a box's text.
    auto history
        = [&](const char* key, std::function<QComboBox*(TForm1&)> combo, QStringList first, QStringList second) {
              states.push_back({ key,
                  [combo, first, second](TForm1& w, int variant) { setItems(combo(w), variant == 0 ? first : second); },
                  [combo, first, second](
                      TForm1& w, int variant) { EXPECT_EQ(items(combo(w)), variant == 0 ? first : second); } });
          };
    history("Form.ComboBox1_Items", [](TForm1& w) { return w.ComboBox1; },
        { QStringLiteral("/srv/one"), QStringLiteral("/srv/two") }, {});
    history("Form.ComboBox2_Items", [](TForm1& w) { return w.ComboBox2; },
        { QStringLiteral("*.txt"), QStringLiteral("*.doc;*.odt") }, { QStringLiteral("*.c") });
    history("Form.ComboBox3_Items", [](TForm1& w) { return w.ComboBox3; },
        { QStringLiteral("needle"), QStringLiteral("two words") }, {});

    // Texts: each as the user set it, the first variant, then the second.
    auto text = [&](const char* key, std::function<QString(TForm1&)> get, std::function<void(TForm1&, QString)> put,
                    QString first, QString second) {
        states.push_back({ key, [put, first, second](TForm1& w, int variant) { put(w, variant == 0 ? first : second); },
            [get, first, second](TForm1& w, int variant) { EXPECT_EQ(get(w), variant == 0 ? first : second); } });
    };
    // The untrusted mounts come back to the Options window, and from it to the searcher.
    text(
        "Edit_UntrustedMounts_Text",
        [](TForm1& w) {
            EXPECT_EQ(w.Searcher()->UntrustedMounts, SplitUntrustedMounts(w.UntrustedMounts()));
            return qs(w.UntrustedMounts());
        },
        [](TForm1& w, QString t) { testing::OptionsOf(w).Edit_UntrustedMounts->setText(t); },
        QStringLiteral("/mnt/backup;/media/my phone"), QString());
    text(
        "SB_MyBut1_Caption", [](TForm1& w) { return w.SB_MyBut1->text(); },
        [](TForm1& w, QString t) { w.SB_MyBut1->setText(t); }, QStringLiteral("Pascal"), QStringLiteral("MyBut1"));
    text(
        "SB_MyBut2_Caption", [](TForm1& w) { return w.SB_MyBut2->text(); },
        [](TForm1& w, QString t) { w.SB_MyBut2->setText(t); }, QStringLiteral("Web"), QStringLiteral("Other"));
    text(
        "ComboBox3_Text", [](TForm1& w) { return w.ComboBox3->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox3->setEditText(t); }, QStringLiteral("needle"), QString());
    text(
        "CB_TextMode_Text", [](TForm1& w) { return w.CB_TextMode->currentText(); },
        [](TForm1& w, QString t) { w.CB_TextMode->setCurrentText(t); }, QStringLiteral("Query"),
        QStringLiteral("Text"));
    text(
        "MyBut1_SearchText", [](TForm1& w) { return qs(w.MyButSearchText(1)); },
        [](TForm1& w, QString t) { w.SetMyButSearchText(1, t.toStdString()); }, QStringLiteral("*.pas;*.inc"),
        QString());
    text(
        "MyBut2_SearchText", [](TForm1& w) { return qs(w.MyButSearchText(2)); },
        [](TForm1& w, QString t) { w.SetMyButSearchText(2, t.toStdString()); }, QStringLiteral("*.htm*"),
        QStringLiteral("*.css"));
    text(
        "ComboBox1_Text", [](TForm1& w) { return w.ComboBox1->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox1->setEditText(t); }, qs(someFolder), QStringLiteral("/usr/share"));
    // An empty mask text is kept as one blank and comes back empty, not as the default.
    text(
        "ComboBox2_Text", [](TForm1& w) { return w.ComboBox2->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox2->setEditText(t); }, QStringLiteral("*.txt;*.md"), QString());

    auto visible = [&](const char* key, std::function<QWidget*(TForm1&)> control, bool design) {
        states.push_back({ key,
            [control, design](TForm1& w, int variant) { control(w)->setVisible(variant == 0 ? !design : design); },
            [control, design](
                TForm1& w, int variant) { EXPECT_EQ(!control(w)->isHidden(), variant == 0 ? !design : design); } });
    };
    visible(
        "SB_MyBut1_Visible", [](TForm1& w) { return w.SB_MyBut1; }, true);
    visible(
        "SB_MyBut2_Visible", [](TForm1& w) { return w.SB_MyBut2; }, false);

    states.push_back({ "WindowStateMaximized",
        [](TForm1& w, int variant) {
            if (variant == 0)
                w.showMaximized();
            else
                w.showNormal();
        },
        [](TForm1& w, int variant) { EXPECT_EQ(w.isMaximized(), variant == 0); } });
    states.push_back(
        { "Grid.Font.Size", [](TForm1& w, int variant) { w.StringGrid1->setFontSize(variant == 0 ? 11 : 0); },
            [](TForm1& w, int variant) { EXPECT_EQ(w.StringGrid1->fontSize(), variant == 0 ? 11 : 0); } });
    // Every width, hidden columns (3, and the target columns 5 and 6) included.
    auto width = [](int column, int variant) { return variant == 0 ? 40 + 7 * column : 300 - 9 * column; };
    states.push_back({ "Grid.C0.Width .. Grid.C12.Width",
        [width](TForm1& w, int variant) {
            for (int column = 0; column < 13; ++column)
                w.StringGrid1->setKeptColumnWidth(column, width(column, variant));
        },
        [width](TForm1& w, int variant) {
            for (int column = 0; column < 13; ++column)
                EXPECT_EQ(w.StringGrid1->keptColumnWidth(column), width(column, variant)) << "column " << column;
        } });
    return states;
}

TEST_F(SessionStateTest, EveryKeptValueComesBackInTheNextRun)
{
    const std::vector<KeptState> states = keptStates(m_session.work().root());
    m_session.start();
    // Variant 1 is set in the window that has just come back with the values of variant 0, so the
    // second round overwrites values in an existing file, while the first writes them to a new
    // one.
    for (int variant : { 0, 1 }) {
        for (const KeptState& state : states)
            state.set(m_session.window(), variant);
        TForm1& next = m_session.restart();
        for (const KeptState& state : states) {
            SCOPED_TRACE(::testing::Message() << state.key << ", variant " << variant);
            state.expectBack(next, variant);
        }
    }
    EXPECT_TRUE(m_session.messages.isEmpty());
}

TEST_F(SessionStateTest, TheTextsToFindAndCaptionsAreKeptWithoutTheBlanksAtTheirEnds)
{
    TForm1& window = m_session.start();
    window.ComboBox3->setEditText(QStringLiteral("needle "));
    window.SB_MyBut1->setText(QStringLiteral(" Mine "));
    ASSERT_TRUE(m_session.close());
    // Looking at the file first shows that these texts are trimmed when written, unlike history
    // entries, which keep their blanks in the file. The line ends around each key make it a
    // whole-line match: "needle " with its blank would not be found.
    const std::string file = m_session.settingsBytes();
    EXPECT_NE(file.find("\r\nComboBox3_Text=needle\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nSB_MyBut1_Caption=Mine\r\n"), std::string::npos);
    TForm1& next = m_session.start();
    EXPECT_EQ(next.ComboBox3->currentText(), QStringLiteral("needle"));
    EXPECT_EQ(next.SB_MyBut1->text(), QStringLiteral("Mine"));
}

// ---------------------------------------------------------------------------------------------------------------
// The request texts at start-up

struct RequestTextCase {
    const char* what;
    std::string file; // empty: no settings file
    bool useRecent; // the base folder is the Recent folder
    QString base; // otherwise this
    QString masks;
};

TEST_F(SessionStateTest, TheOptionsDecideWhetherAndHowTheRequestTextsComeBack)
{
    const std::vector<RequestTextCase> cases {
        { "no file", "", true, {}, QString() },
        { "'Filter name' mode not allowed: the shortcut masks",
            IniText({ { "FormOptions", { { "CB_AllowFNMode_Checked", "0" } } } }), true, {},
            QStringLiteral("*.lnk;*.url;*.desktop;") },
        { "texts kept", IniText({ { "Form", { { "ComboBox1_Text", "/srv/data" }, { "ComboBox2_Text", "*.odt" } } } }),
            false, QStringLiteral("/srv/data"), QStringLiteral("*.odt") },
        { "texts kept but not to be loaded",
            IniText({ { "FormOptions", { { "CB_Load_ComboBoxes_Checked", "0" } } },
                { "Form", { { "ComboBox1_Text", "/srv/data" }, { "ComboBox2_Text", "*.odt" } } } }),
            true, {}, QString() },
        { "not to be loaded, no 'Filter name' mode",
            IniText({ { "FormOptions", { { "CB_AllowFNMode_Checked", "0" }, { "CB_Load_ComboBoxes_Checked", "0" } } },
                { "Form", { { "ComboBox2_Text", "*.odt" } } } }),
            true, {}, QStringLiteral("*.lnk;*.url;*.desktop;") },
        { "a blank mask text is an empty one, not a missing one",
            IniText({ { "FormOptions", { { "CB_AllowFNMode_Checked", "0" } } },
                { "Form", { { "ComboBox2_Text", " " } } } }),
            true, {}, QString() },
    };
    for (const RequestTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_session.settingsPath());
        if (!c.file.empty())
            m_session.putSettings(c.file);
        TForm1& window = m_session.start();
        EXPECT_EQ(window.ComboBox1->currentText(), c.useRecent ? qs(m_session.recentFolder()) : c.base);
        EXPECT_EQ(window.ComboBox2->currentText(), c.masks);
        m_session.close();
    }
}

TEST_F(SessionStateTest, TextsNotToBeLoadedAreStillWrittenAtTheClose)
{
    m_session.putSettings(IniText({ { "FormOptions", { { "CB_Load_ComboBoxes_Checked", "0" } } } }));
    TForm1& window = m_session.start();
    // Turning loading off concerns only the reading: the close writes what is in the box, and the
    // next start ignores it in favour of the Recent folder.
    window.ComboBox1->setEditText(QStringLiteral("/srv/typed"));
    ASSERT_TRUE(m_session.close());
    EXPECT_NE(m_session.settingsBytes().find("\r\nComboBox1_Text=/srv/typed\r\n"), std::string::npos);
    TForm1& next = m_session.start();
    EXPECT_FALSE(testing::OptionsOf(next).CB_Load_ComboBoxes->isChecked());
    EXPECT_EQ(next.ComboBox1->currentText(), qs(m_session.recentFolder()));
}

// ---------------------------------------------------------------------------------------------------------------

} // namespace
} // namespace kelvane
