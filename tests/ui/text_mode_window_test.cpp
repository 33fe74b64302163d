// The tables of every text mode through the window: each text typed with its switches gives its files in the grid.

#include "ui/main_window.h"

#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"
#include "temp_tree.h"
#include "text_mode_tables.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::qs;
using testing::TempTree;
using testing::TextModeTable;

class TextModeWindowTest : public ::testing::TestWithParam<TextModeTable> {
protected:
    void SetUp() override { m_session.start(); }

    testing::WindowSession m_session;
};

TEST_P(TextModeWindowTest, TheTableGivesTheSameFilesInTheWindow)
{
    const TextModeTable& mode = GetParam();
    TempTree tree;
    mode.addTree(tree);
    TForm1& window = m_session.window();
    window.CB_FileCont_Search->setChecked(true);
    window.CB_TextMode->setCurrentText(QString::fromUtf8(mode.name));
    ASSERT_EQ(window.CB_TextMode->currentText(), QString::fromUtf8(mode.name));
    for (const testing::TextCase& c : mode.cases()) {
        SCOPED_TRACE(testing::CaseTrace(c));
        window.CB_FileCont_CaseSens->setChecked(c.caseSensitive);
        window.CB_WholeWords->setChecked(c.wholeWords);
        window.ComboBox1->setEditText(qs(tree.root()));
        window.ComboBox2->setEditText(QStringLiteral("*"));
        window.ComboBox3->setEditText(QString::fromUtf8(c.text));
        window.BitBtn1->click();
        QStringList expected;
        for (const std::string& name : c.files)
            expected << QString::fromStdString(name);
        if (expected.isEmpty())
            EXPECT_EQ(window.Model()->data(window.Model()->index(0, colName)).toString(),
                QStringLiteral("No elements found"));
        else
            EXPECT_EQ(testing::SortedResultNames(window), expected);
    }
    EXPECT_TRUE(m_session.messages.isEmpty()) << m_session.messages.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TextModeWindowTest, ::testing::ValuesIn(testing::TextModeTables()), testing::TextModeName());

} // namespace
} // namespace kelvane
