// The windows' life cycle and the state they keep between runs in "Kelvane.ini": what a run writes, what the next
// run in the same working folder gets back, hand-edited and broken files, and closes that cannot write.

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

#include "child_process.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/untrusted_mounts.h"
#include "grid/results_grid.h"
#include "rewrite_watch.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/product_pages.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::IniSection;
using testing::IniText;
using testing::WindowSession;

const char* const kSaveFailed = "Error. Error saving values to kelvane.cfg file. File access denied.";
const int kDesignWidths[] = { 31, 170, 35, 0, 233, 233, 38, 76, 50, 122, 122, 122, 250 };

using testing::qs;

QStringList items(const QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

void setItems(QComboBox* combo, const QStringList& list)
{
    combo->clear();
    combo->addItems(list);
}

/// The file a first run writes when it is closed at once: the options first, then the main window's own keys, its
/// session properties and the grid's values; no list section, since every history is empty.
std::string firstRunFile(const std::string& recentFolder, const QRect& normal)
{
    IniSection options { "FormOptions",
        { { "CB_AllowFNMode_Checked", "1" }, { "CB_FontArial_Checked", "0" }, { "CB_Grid_UseAColor_Checked", "0" },
            { "CB_Load_ComboBoxes_Checked", "1" }, { "CB_ShowColumn_Creation_Checked", "1" },
            { "CB_ShowColumn_LastAccess_Checked", "1" }, { "CB_ViewTarget_ExcludeExistDirs_Checked", "0" },
            { "CB_TryToReadAsUTF8_Checked", "0" }, { "CB_UseListingIndex_Checked", "1" },
            { "Edit_UntrustedMounts_Text", "" } } };
    IniSection form { "Form",
        {
            // The window's own keys, written in one rewrite as they would be one by one. An empty mask text is
            // written as one blank, which the next write reads back trimmed: the key stays, empty.
            { "MyBut1_SearchText", "" },
            { "MyBut2_SearchText", "" },
            { "ComboBox1_Text", recentFolder },
            { "ComboBox2_Text", "" },
            { "WindowStateMaximized", "0" },
            // The place and size of the window when it is not maximized.
            { "WindowLeft", std::to_string(normal.x()) },
            { "WindowTop", std::to_string(normal.y()) },
            { "WindowWidth", std::to_string(normal.width()) },
            { "WindowHeight", std::to_string(normal.height()) },
            // The session properties in list order; the three histories have no key here.
            { "CB_FileCont_CaseSens_Checked", "0" },
            { "CB_FileCont_Search_Checked", "0" },
            { "CB_Files_Checked", "1" },
            { "CB_Folders_Checked", "1" },
            { "CB_PrFiles_Checked", "0" },
            { "CB_Subfolders_Checked", "1" },
            { "CB_Target_Checked", "0" },
            { "CB_Windows_Checked", "0" },
            { "SB_MyBut1_Caption", "MyBut1" },
            { "SB_MyBut1_Visible", "1" },
            { "SB_MyBut2_Caption", "MyBut2" },
            { "SB_MyBut2_Visible", "0" },
            { "ComboBox3_Text", "" },
            { "CB_WholeWords_Checked", "0" },
            { "CB_TextMode_Text", "Text" },
            { "CB_Documents_Checked", "0" },
            // The stored values in the order they were added.
            { "Grid.Font.Size", "0" },
        } };
    for (int column = 0; column < 13; ++column)
        form.keys.emplace_back("Grid.C" + std::to_string(column) + ".Width", std::to_string(kDesignWidths[column]));
    return IniText({ options, form });
}

class SessionStateTest : public ::testing::Test {
protected:
    WindowSession m_session;
};

// ---------------------------------------------------------------------------------------------------------------
// Start-up and the first run

TEST_F(SessionStateTest, StartUpMakesTheSecondaryWindowsHiddenAndRestoresTheRequestTexts)
{
    TForm1& window = m_session.start();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvane 1.1"));
    QWidget* filter = &m_session.filter();
    QWidget* options = &m_session.options();
    QWidget* about = &m_session.about();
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
        states.push_back({ key, [box, design](TForm1& w, int variant) { box(w)->setChecked(variant == 0 ? !design : design); },
            [box, design, effect](TForm1& w, int variant) {
                const bool on = variant == 0 ? !design : design;
                EXPECT_EQ(box(w)->isChecked(), on);
                if (effect)
                    effect(w, on);
            } });
    };
    // The options go first: the Arial switch sets the grid's font size, which is kept as a value of its own.
    checkBox("CB_AllowFNMode_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_AllowFNMode; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.AllowFilterNameMode(), on); });
    checkBox("CB_FontArial_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_FontArial; }, false, [](TForm1& w, bool on) {
        EXPECT_EQ(w.StringGrid1->fontIsArial(), on);
        EXPECT_EQ(w.CB_Files->font().family() == QStringLiteral("Arial"), on);
        EXPECT_EQ(testing::OptionsOf(w).CB_Load_ComboBoxes->font().family() == QStringLiteral("Arial"), on);
    });
    checkBox("CB_Grid_UseAColor_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_Grid_UseAColor; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->useAlternateColor(), on); });
    checkBox("CB_ShowColumn_Creation_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_ShowColumn_Creation; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->isColumnHidden(colCreated), !on); });
    checkBox("CB_ShowColumn_LastAccess_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_ShowColumn_LastAccess; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.StringGrid1->isColumnHidden(colAccessed), !on); });
    checkBox("CB_ViewTarget_ExcludeExistDirs_Checked",
        [](TForm1& w) { return testing::OptionsOf(w).CB_ViewTarget_ExcludeExistDirs; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.LiveOptions().ExcludeExistingDirTargets, on); });
    checkBox("CB_TryToReadAsUTF8_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_TryToReadAsUTF8; }, false,
        [](TForm1& w, bool on) { EXPECT_EQ(w.TryToReadAsUtf8(), on); });
    checkBox(
        "CB_UseListingIndex_Checked", [](TForm1& w) { return testing::OptionsOf(w).CB_UseListingIndex; }, true,
        [](TForm1& w, bool on) { EXPECT_EQ(w.UseListingIndex(), on); });

    checkBox("CB_FileCont_CaseSens_Checked", [](TForm1& w) { return w.CB_FileCont_CaseSens; }, false, nullptr);
    checkBox("CB_FileCont_Search_Checked", [](TForm1& w) { return w.CB_FileCont_Search; }, false,
        [](TForm1& w, bool on) {
            EXPECT_EQ(w.ComboBox3->isHidden(), !on);
            EXPECT_EQ(w.StringGrid1->isColumnHidden(colPreview), !on);
        });
    checkBox("CB_Files_Checked", [](TForm1& w) { return w.CB_Files; }, true, nullptr);
    checkBox("CB_Folders_Checked", [](TForm1& w) { return w.CB_Folders; }, true, nullptr);
    checkBox("CB_PrFiles_Checked", [](TForm1& w) { return w.CB_PrFiles; }, false, nullptr);
    checkBox("CB_Subfolders_Checked", [](TForm1& w) { return w.CB_Subfolders; }, true, nullptr);
    checkBox("CB_Target_Checked", [](TForm1& w) { return w.CB_Target; }, false, nullptr);
    checkBox("CB_Windows_Checked", [](TForm1& w) { return w.CB_Windows; }, false, nullptr);
    checkBox("CB_WholeWords_Checked", [](TForm1& w) { return w.CB_WholeWords; }, false, nullptr);
    checkBox("CB_Documents_Checked", [](TForm1& w) { return w.CB_Documents; }, false, nullptr);

    // Histories before texts: filling a list may change a box's text.
    auto history = [&](const char* key, std::function<QComboBox*(TForm1&)> combo, QStringList first,
                       QStringList second) {
        states.push_back({ key,
            [combo, first, second](TForm1& w, int variant) { setItems(combo(w), variant == 0 ? first : second); },
            [combo, first, second](TForm1& w, int variant) {
                EXPECT_EQ(items(combo(w)), variant == 0 ? first : second);
            } });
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
    text("SB_MyBut1_Caption", [](TForm1& w) { return w.SB_MyBut1->text(); },
        [](TForm1& w, QString t) { w.SB_MyBut1->setText(t); }, QStringLiteral("Pascal"), QStringLiteral("MyBut1"));
    text("SB_MyBut2_Caption", [](TForm1& w) { return w.SB_MyBut2->text(); },
        [](TForm1& w, QString t) { w.SB_MyBut2->setText(t); }, QStringLiteral("Web"), QStringLiteral("Other"));
    text("ComboBox3_Text", [](TForm1& w) { return w.ComboBox3->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox3->setEditText(t); }, QStringLiteral("needle"), QString());
    text("CB_TextMode_Text", [](TForm1& w) { return w.CB_TextMode->currentText(); },
        [](TForm1& w, QString t) { w.CB_TextMode->setCurrentText(t); }, QStringLiteral("Query"), QStringLiteral("Text"));
    text("MyBut1_SearchText", [](TForm1& w) { return qs(w.MyButSearchText(1)); },
        [](TForm1& w, QString t) { w.SetMyButSearchText(1, t.toStdString()); }, QStringLiteral("*.pas;*.inc"),
        QString());
    text("MyBut2_SearchText", [](TForm1& w) { return qs(w.MyButSearchText(2)); },
        [](TForm1& w, QString t) { w.SetMyButSearchText(2, t.toStdString()); }, QStringLiteral("*.htm*"),
        QStringLiteral("*.css"));
    text("ComboBox1_Text", [](TForm1& w) { return w.ComboBox1->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox1->setEditText(t); }, qs(someFolder), QStringLiteral("/usr/share"));
    // An empty mask text is kept as one blank and comes back empty, not as the default.
    text("ComboBox2_Text", [](TForm1& w) { return w.ComboBox2->currentText(); },
        [](TForm1& w, QString t) { w.ComboBox2->setEditText(t); }, QStringLiteral("*.txt;*.md"), QString());

    auto visible = [&](const char* key, std::function<QWidget*(TForm1&)> control, bool design) {
        states.push_back({ key,
            [control, design](TForm1& w, int variant) { control(w)->setVisible(variant == 0 ? !design : design); },
            [control, design](TForm1& w, int variant) {
                EXPECT_EQ(!control(w)->isHidden(), variant == 0 ? !design : design);
            } });
    };
    visible("SB_MyBut1_Visible", [](TForm1& w) { return w.SB_MyBut1; }, true);
    visible("SB_MyBut2_Visible", [](TForm1& w) { return w.SB_MyBut2; }, false);

    states.push_back({ "WindowStateMaximized",
        [](TForm1& w, int variant) {
            if (variant == 0)
                w.showMaximized();
            else
                w.showNormal();
        },
        [](TForm1& w, int variant) { EXPECT_EQ(w.isMaximized(), variant == 0); } });
    states.push_back({ "Grid.Font.Size", [](TForm1& w, int variant) { w.StringGrid1->setFontSize(variant == 0 ? 11 : 0); },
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
    bool useRecent;   // the base folder is the Recent folder
    QString base;     // otherwise this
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
            IniText({ { "FormOptions", { { "CB_AllowFNMode_Checked", "0" } } }, { "Form", { { "ComboBox2_Text", " " } } } }),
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
    window.ComboBox1->setEditText(QStringLiteral("/srv/typed"));
    ASSERT_TRUE(m_session.close());
    EXPECT_NE(m_session.settingsBytes().find("\r\nComboBox1_Text=/srv/typed\r\n"), std::string::npos);
    TForm1& next = m_session.start();
    EXPECT_FALSE(testing::OptionsOf(next).CB_Load_ComboBoxes->isChecked());
    EXPECT_EQ(next.ComboBox1->currentText(), qs(m_session.recentFolder()));
}

// ---------------------------------------------------------------------------------------------------------------
// A file edited by hand

TEST_F(SessionStateTest, AHandEditedFileIsReadWithoutCaseAndQuotesAndKeepsItsComments)
{
    const std::string edited = ";Kelvane settings, edited by hand\r\n"
                               "[formoptions]\r\n"
                               "cb_allowfnmode_checked=0\r\n"
                               "; colours for tired eyes\r\n"
                               "  CB_GRID_USEACOLOR_CHECKED = 1  \r\n"
                               "\r\n"
                               "[form]\n"
                               "; my own note\n"
                               "cb_files_checked=0\n"
                               "Cb_Target_Checked = 1\n"
                               "CB_WINDOWS_CHECKED=yes\n"
                               "SB_MYBUT1_CAPTION=\"Quoted\"\n"
                               "sb_mybut2_visible='1'\n"
                               "combobox1_text=\"/srv/data\"\n"
                               "COMBOBOX2_TEXT='*.txt'\n"
                               "combobox3_text=   needle\t\n"
                               "mybut1_searchtext=*.pas\n"
                               "grid.font.size=\"10\"\n"
                               "GRID.C1.WIDTH=99\n"
                               "WindowStateMaximized=yes\n"
                               "[FORM.COMBOBOX1_ITEMS]\r"
                               "count=3\r"
                               "item0=  /srv/a  \r"
                               "ITEM1=\"/srv/b\"\r";
    m_session.putSettings(edited);
    TForm1& window = m_session.start();
    EXPECT_FALSE(testing::OptionsOf(window).CB_AllowFNMode->isChecked());
    EXPECT_FALSE(window.AllowFilterNameMode());
    EXPECT_TRUE(window.StringGrid1->useAlternateColor());
    EXPECT_FALSE(window.CB_Files->isChecked());
    EXPECT_TRUE(window.CB_Target->isChecked());
    EXPECT_FALSE(window.CB_Windows->isChecked()) << "a word is no number and reads as 0";
    EXPECT_EQ(window.SB_MyBut1->text(), QStringLiteral("Quoted"));
    EXPECT_FALSE(window.SB_MyBut2->isHidden());
    EXPECT_EQ(window.ComboBox1->currentText(), QStringLiteral("/srv/data"));
    EXPECT_EQ(window.ComboBox2->currentText(), QStringLiteral("*.txt"));
    EXPECT_EQ(window.ComboBox3->currentText(), QStringLiteral("needle"));
    EXPECT_EQ(window.MyButSearchText(1), "*.pas");
    EXPECT_EQ(window.StringGrid1->fontSize(), 10);
    EXPECT_EQ(window.StringGrid1->keptColumnWidth(1), 99);
    EXPECT_FALSE(window.isMaximized()) << "a word is no number: not maximized";
    // A missing item within the count is an empty entry.
    EXPECT_EQ(items(window.ComboBox1), (QStringList { QStringLiteral("/srv/a"), QStringLiteral("/srv/b"), QString() }));

    window.CB_Files->setChecked(true);
    ASSERT_TRUE(m_session.close());
    const std::string rewritten = m_session.settingsBytes();
    // The comments stay where they were; the sections are the ones the file had, not new ones.
    EXPECT_EQ(rewritten.rfind(";Kelvane settings, edited by hand\r\n[formoptions]\r\ncb_allowfnmode_checked=0\r\n"
                              "; colours for tired eyes\r\n",
                  0),
        0u)
        << rewritten;
    EXPECT_NE(rewritten.find("\r\n[form]\r\n; my own note\r\n"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("[Form]"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("[FormOptions]"), std::string::npos) << rewritten;

    TForm1& next = m_session.start();
    EXPECT_TRUE(next.CB_Files->isChecked());
    EXPECT_TRUE(next.CB_Target->isChecked());
    EXPECT_EQ(next.SB_MyBut1->text(), QStringLiteral("Quoted"));
    EXPECT_EQ(next.StringGrid1->keptColumnWidth(1), 99);
    EXPECT_FALSE(testing::OptionsOf(next).CB_AllowFNMode->isChecked());
}

// ---------------------------------------------------------------------------------------------------------------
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
        EXPECT_EQ(m_session.opened,
            click.opens ? QList<QUrl> { WebSiteAddress() } : QList<QUrl>());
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
// Broken files and files that change under the window

struct BrokenFile {
    const char* what;
    std::function<std::string()> bytes;
};

std::string randomBytes(std::size_t count)
{
    std::mt19937 generator(20130101);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST_F(SessionStateTest, ABrokenFileStartsTheDesignStateAndTheCloseStillWrites)
{
    const std::vector<BrokenFile> cases {
        { "random bytes", [] { return randomBytes(64 * 1024); } },
        { "50 MB of zero bytes", [] { return std::string(50u * 1024 * 1024, '\0'); } },
        { "lines of junk with a stray header", [] { return std::string("[\r\n]\r\n[]\r\n==\r\n=1\r\nx\r\n[Form\r\n"); } },
    };
    for (const BrokenFile& c : cases) {
        SCOPED_TRACE(c.what);
        m_session.putSettings(c.bytes());
        TForm1& window = m_session.start();
        EXPECT_TRUE(window.CB_Files->isChecked());
        EXPECT_FALSE(window.CB_Target->isChecked());
        EXPECT_TRUE(window.SB_MyBut2->isHidden());
        EXPECT_EQ(window.ComboBox1->currentText(), qs(m_session.recentFolder()));
        EXPECT_EQ(window.ComboBox2->currentText(), QString());
        EXPECT_TRUE(testing::OptionsOf(window).CB_AllowFNMode->isChecked());
        EXPECT_FALSE(window.StringGrid1->useAlternateColor());
        for (int column = 0; column < 13; ++column)
            EXPECT_EQ(window.StringGrid1->keptColumnWidth(column), kDesignWidths[column]) << "column " << column;

        window.CB_Target->setChecked(true);
        ASSERT_TRUE(m_session.close());
        EXPECT_TRUE(m_session.messages.isEmpty());
        EXPECT_TRUE(m_session.start().CB_Target->isChecked());
        m_session.close();
    }
}

TEST_F(SessionStateTest, AFileRemovedOrReplacedWhileTheWindowIsOpenIsWrittenAtTheClose)
{
    m_session.start().CB_Target->setChecked(true);
    m_session.close();

    // Removed: the close makes a new one with everything.
    TForm1& window = m_session.start();
    std::filesystem::remove(m_session.settingsPath());
    window.SB_MyBut1->setText(QStringLiteral("Again"));
    ASSERT_TRUE(m_session.close());
    EXPECT_TRUE(m_session.messages.isEmpty());
    TForm1& afterRemoval = m_session.start();
    EXPECT_TRUE(afterRemoval.CB_Target->isChecked());
    EXPECT_EQ(afterRemoval.SB_MyBut1->text(), QStringLiteral("Again"));

    // Replaced by another file: the close writes into what is there now and keeps what it does not know.
    m_session.putSettings(";replaced\r\n[Other]\r\nKey=Value\r\n");
    ASSERT_TRUE(m_session.close());
    const std::string rewritten = m_session.settingsBytes();
    EXPECT_EQ(rewritten.rfind(";replaced\r\n[Other]\r\nKey=Value\r\n\r\n[FormOptions]\r\n", 0), 0u) << rewritten;
    TForm1& afterReplacement = m_session.start();
    EXPECT_TRUE(afterReplacement.CB_Target->isChecked());
    EXPECT_EQ(afterReplacement.SB_MyBut1->text(), QStringLiteral("Again"));
}

// ---------------------------------------------------------------------------------------------------------------
// A close that cannot write

TEST_F(SessionStateTest, ASettingsPathThatIsAFolderGivesTheMessageOnceAndTheCloseGoesOn)
{
    // A folder where the file should be cannot be read or replaced, whoever runs the test.
    std::filesystem::create_directory(m_session.settingsPath());
    m_session.work().add(testing::ContentItem("Kelvane.ini/inside.txt", "kept"));
    TForm1& window = m_session.start();
    EXPECT_TRUE(window.CB_Files->isChecked());
    window.CB_Target->setChecked(true);
    EXPECT_TRUE(m_session.close());
    EXPECT_EQ(m_session.messages, QStringList { QString::fromLatin1(kSaveFailed) });
    EXPECT_TRUE(std::filesystem::is_directory(m_session.settingsPath()));
    EXPECT_EQ(std::filesystem::file_size(m_session.work().path("Kelvane.ini/inside.txt")), 4u);
}

struct UnwritableCase {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
};

TEST_F(SessionStateTest, AnUnwritableFileOrFolderGivesTheMessageOnceTheApplicationEndsAndTheFileStays)
{
    const std::string before = IniText({ { "FormOptions", { { "CB_Grid_UseAColor_Checked", "1" } } },
        { "Form", { { "CB_Target_Checked", "0" }, { "SB_MyBut1_Caption", "Before" } } } });
    const std::vector<UnwritableCase> cases {
        { "a read-only file", 0777, 0444 },
        { "a read-only working folder", 0555, 0666 },
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(m_session.work().root().c_str(), 0777);
        std::filesystem::remove(m_session.settingsPath());
        m_session.putSettings(before);
        ::chmod(m_session.settingsPath().c_str(), c.fileMode);
        ::chmod(m_session.work().root().c_str(), c.folderMode);

        // Root writes anyway; the run goes to a child that has given root up.
        const testing::ChildResult result = testing::RunCaptured(
            [&] {
                if (::geteuid() == 0 && !testing::DropPrivileges())
                    return 90;
                std::unique_ptr<TForm1> window = CreateApplicationWindows().Main;
                QStringList messages;
                window->m_showMessage = [&](const QString& text) { messages << text; };
                window->show();
                if (window->SB_MyBut1->text() != QStringLiteral("Before"))
                    return 91;
                window->CB_Target->setChecked(true);
                // The application's own loop, ended by the close as in a real run.
                QApplication::setQuitOnLastWindowClosed(true);
                QTimer::singleShot(0, window.get(), [&] { window->close(); });
                QApplication::exec();
                std::fputs(messages.join(QLatin1Char('|')).toUtf8().constData(), stdout);
                return window->isVisible() ? 92 : 0;
            },
            60);
        ::chmod(m_session.work().root().c_str(), 0755);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, kSaveFailed);
        EXPECT_EQ(m_session.settingsBytes(), before);
    }
}

} // namespace
} // namespace kelvane
