// The window with a settings file that another hand made: request texts of megabytes, and a settings file that is
// someone else's link.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "engine/result_row.h"
#include "grid/results_model.h"
#include "settings/ini_file.h"
#include "ui/history_combo_box.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::IniText;
using testing::qs;

const char* const kSaveFailed = "Error. Error saving values to kelvane.cfg file. File access denied.";

// `size` bytes of distinct words (no blank at either end), so that a text cut anywhere differs from the whole.
std::string words(std::size_t size, const std::string& stem)
{
    std::string text;
    text.reserve(size + 32);
    for (int word = 0; text.size() < size; ++word)
        text += stem + std::to_string(word) + ' ';
    text.resize(size);
    text.back() = 'z';
    return text;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Request texts of megabytes ----

// Texts of a few megabytes in the three request boxes: each box shows only the start of its text, the whole text
// stays the request text, and the close writes each back byte for byte.
TEST(LongRequestTexts, AreShownByTheirStartAndSavedBackWhole)
{
    testing::WindowSession session;
    const std::string base = "/" + words(3u << 20, "folder");
    const std::string masks = words(3u << 20, "*.m");
    const std::string text = words(2u << 20, "needle");
    session.putSettings(IniText(
        { { "Form", { { "ComboBox1_Text", base }, { "ComboBox2_Text", masks }, { "ComboBox3_Text", text } } } }));
    TForm1& window = session.start();

    const std::vector<std::pair<QComboBox*, const std::string*>> boxes
        = { { window.ComboBox1, &base }, { window.ComboBox2, &masks }, { window.ComboBox3, &text } };
    for (const auto& [box, whole] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->lineEdit()->text(), HistoryComboBox::ShownText(qs(*whole)));
        EXPECT_EQ(RequestText(box).toStdString(), *whole);
    }
    EXPECT_TRUE(session.close());
    EXPECT_TRUE(session.messages.isEmpty());

    const TIniFile file(session.settingsPath());
    EXPECT_EQ(file.ReadString("Form", "ComboBox1_Text", ""), base);
    EXPECT_EQ(file.ReadString("Form", "ComboBox2_Text", ""), masks);
    EXPECT_EQ(file.ReadString("Form", "ComboBox3_Text", ""), text);
}

// A search takes the whole text held by a box: only the file that holds all of it is found, not the one that holds
// the start that the box shows.
TEST(LongRequestTexts, TheSearchTakesTheWholeText)
{
    testing::WindowSession session;
    const std::string text = words(300u << 10, "needle");
    const std::string shownStart = HistoryComboBox::ShownText(qs(text)).toStdString();
    testing::TempTree tree { testing::ContentItem("whole.txt", "before " + text + " after"),
        testing::ContentItem("start.txt", shownStart + " " + text.substr(0, 200u << 10)) };
    session.putSettings(IniText({ { "Form",
        { { "ComboBox1_Text", tree.root() }, { "ComboBox2_Text", "*.txt" }, { "CB_FileCont_Search_Checked", "1" },
            { "CB_FileCont_CaseSens_Checked", "1" }, { "ComboBox3_Text", text } } } }));
    TForm1& window = session.start();
    ASSERT_TRUE(qobject_cast<HistoryComboBox*>(window.ComboBox3)->holdsLongText());

    window.BitBtn1->click();
    EXPECT_EQ(window.PreparedSearch().TextToFind, text);
    const ResultsModel& model = *window.Model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, colName)).toString().mid(6) + model.data(model.index(0, colExt)).toString(),
        QStringLiteral("whole.txt"));
    // The search keeps the text in the history and in the box, still whole.
    EXPECT_EQ(window.ComboBox3->itemText(0).toStdString(), text);
    EXPECT_EQ(RequestText(window.ComboBox3).toStdString(), text);
    session.close();
}

// Once the user edits a box that holds a long text, the box's text is what it shows, as with any text.
TEST(LongRequestTexts, AnEditMakesTheShownTextTheRequestText)
{
    testing::EnsureApplication();
    HistoryComboBox box;
    const QString whole = qs(words(200u << 10, "w"));
    box.setRequestText(whole);
    ASSERT_TRUE(box.holdsLongText());
    EXPECT_EQ(box.requestText(), whole);

    QStringList seen;
    QObject::connect(&box, &QComboBox::editTextChanged, &box, [&] { seen << box.requestText(); });
    box.lineEdit()->end(false);
    box.lineEdit()->insert(QStringLiteral("!"));
    const QString edited = HistoryComboBox::ShownText(whole) + QLatin1Char('!');
    EXPECT_FALSE(box.holdsLongText());
    EXPECT_EQ(box.requestText(), edited);
    // The handlers of the change already see the new text.
    EXPECT_EQ(seen, QStringList { edited });

    // A short text is put in the field itself; a long one that starts like the last is still told apart.
    box.setRequestText(QStringLiteral("short"));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("short"));
    box.setRequestText(whole);
    const QString other = whole + QStringLiteral("tail");
    box.setRequestText(other);
    EXPECT_EQ(box.requestText(), other);
}

// ---- A settings file that is someone else's link ----

// Someone else's link in the working folder to a file of the user's: the window starts as on a first run, the
// file behind the link stays as it was, and the close tells the user once that the settings were not saved.
TEST(ForeignSettingsLink, IsNotFollowedAndTheCloseSaysOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link that another user owns needs root";
    testing::WindowSession session;
    ASSERT_EQ(::chmod(session.work().root().c_str(), 01777), 0);
    testing::TempTree mine;
    const std::string theirs = IniText({ { "Form", { { "SB_MyBut1_Caption", "Mine" } } } });
    mine.add(testing::ContentItem("notes.ini", theirs));
    ASSERT_EQ(::symlink(mine.path("notes.ini").c_str(), session.settingsPath().c_str()), 0);
    ASSERT_EQ(::lchown(session.settingsPath().c_str(), 65534, 65534), 0);

    TForm1& window = session.start();
    EXPECT_EQ(window.SB_MyBut1->text(), QStringLiteral("MyBut1"));
    EXPECT_TRUE(session.close());
    EXPECT_EQ(session.messages, QStringList { QString::fromLatin1(kSaveFailed) });

    struct stat st { };
    ASSERT_EQ(::lstat(session.settingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fileBytes(mine.path("notes.ini")), theirs);
}

} // namespace
} // namespace kelvane
