// The window in Regex mode: a malformed pattern, the preview of a match and a file cut short by the match limit (the
// table of patterns runs in text_mode_window_test.cpp).

#include "ui/main_window.h"

#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"
#include "regex_cases.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::qs;
using testing::TempTree;

class RegexWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        window().CB_FileCont_Search->setChecked(true);
        window().CB_TextMode->setCurrentText(QStringLiteral("Regex"));
    }

    TForm1& window() { return m_session.window(); }

    void search(const std::string& base, const QString& pattern)
    {
        window().ComboBox1->setEditText(qs(base));
        window().ComboBox2->setEditText(QStringLiteral("*"));
        window().ComboBox3->setEditText(pattern);
        window().BitBtn1->click();
    }

    int rows() { return window().Model()->rowCount(); }
    QString cell(int row, int column)
    {
        return window().Model()->data(window().Model()->index(row, column)).toString();
    }
    QString panel(int index) { return window().StatusBar1->panelText(index); }

    QStringList sortedNames() { return testing::SortedResultNames(window()); }

    testing::WindowSession m_session;
    QStringList& m_messages = m_session.messages;
};

TEST_F(RegexWindowTest, AMalformedPatternIsShownWithPcreMessageAndNothingIsSearched)
{
    TempTree tree { ContentItem("a.txt", "(a [a x)\n") };
    for (const testing::RefusedText& c : testing::RefusedRegexes()) {
        SCOPED_TRACE(c.text);
        m_messages.clear();
        search(tree.root(), QString::fromUtf8(c.text));
        const QString message
            = QStringLiteral("The regular expression cannot be used: ") + QString::fromUtf8(c.message);
        EXPECT_EQ(m_messages, QStringList { message });
        EXPECT_EQ(panel(0), message);
        EXPECT_EQ(rows(), 0);
        // The pattern stays as typed, ready to be mended, and the window takes the next search.
        EXPECT_EQ(window().ComboBox3->currentText(), QString::fromUtf8(c.text));
        EXPECT_TRUE(window().BitBtn1->isEnabled());
    }
    m_messages.clear();
    search(tree.root(), QStringLiteral("\\(a \\[a"));
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(sortedNames(), QStringList { QStringLiteral("a.txt") });
}

TEST_F(RegexWindowTest, ThePreviewShowsTheTextAroundTheFirstMatch)
{
    TempTree tree { ContentItem("a.txt", "first line\norder 123456\nlast\n") };
    search(tree.root(), QStringLiteral("ORDER \\d+\\nl"));
    ASSERT_EQ(sortedNames(), QStringList { QStringLiteral("a.txt") });
    EXPECT_EQ(cell(0, colPreview), QStringLiteral("first line\norder 123456\nlast\n"));
}

TEST_F(RegexWindowTest, AFileCutShortByTheMatchLimitIsCountedInTheStatusAndTheSearchGoesOn)
{
    TempTree tree { ContentItem("a_slow.txt", std::string(100'000, 'a') + "b"), ContentItem("b_next.txt", "aaa\n") };
    search(tree.root(), QStringLiteral("(a+)+$"));
    EXPECT_EQ(sortedNames(), QStringList { QStringLiteral("b_next.txt") });
    EXPECT_EQ(panel(0), QStringLiteral("   1 - found - 1 cut short by the match limit"));
    EXPECT_TRUE(m_messages.isEmpty());
}

} // namespace
} // namespace kelvane
