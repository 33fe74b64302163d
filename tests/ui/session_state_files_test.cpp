// Settings files that are not what a close wrote: edited by hand, broken, removed or replaced while the window is
// open, and closes that cannot write.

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
#include "grid/results_grid.h"
#include "rewrite_watch.h"
#include "session_state_fixture.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace session_state_test;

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
        { "lines of junk with a stray header",
            [] { return std::string("[\r\n]\r\n[]\r\n==\r\n=1\r\nx\r\n[Form\r\n"); } },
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
