// The request boxes' histories with huge entries: the drop-down list shows the start of an entry, the box never
// sizes itself by its entries, and picking an entry gives its whole text back.
#include "ui/history_combo_box.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>

#include "gui_app.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

constexpr int kShown = HistoryComboBox::kShownCharacters;

// A text of `size` characters that is not one character repeated, with blanks where a line could wrap (but not
// at its ends, which a settings file does not keep).
QString longText(qsizetype size)
{
    QString text;
    text.reserve(size + 16);
    for (int word = 0; text.size() < size; ++word)
        text += QStringLiteral("w\u00f6rd%1 ").arg(word);
    text.truncate(size);
    if (text.endsWith(QLatin1Char(' ')))
        text.back() = QLatin1Char('x');
    return text;
}

QString cut(const QString& entry) { return entry.left(kShown) + QChar(0x2026); }

// What the drop-down list shows for the entry at `row`, and the width it asks for.
QString shown(const QComboBox& box, int row)
{
    const auto* delegate = qobject_cast<const QStyledItemDelegate*>(box.view()->itemDelegate());
    return delegate ? delegate->displayText(box.itemData(row, Qt::DisplayRole), QLocale()) : QStringLiteral("?");
}

int shownWidth(const QComboBox& box, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(box.view());
    return box.view()->itemDelegate()->sizeHint(option, box.model()->index(row, 0)).width();
}

TEST(HistoryShownText, LongEntriesAreCutAfterTheShownCharacters)
{
    const QString exact = longText(kShown);
    const QString surrogate = longText(kShown - 1) + QString::fromUtf8("\xf0\x9f\x98\x80") + QStringLiteral("tail");
    struct ShownCase {
        const char* name;
        QString entry;
        QString expected;
    };
    const std::vector<ShownCase> cases = {
        { "empty", QString(), QString() },
        { "short", QStringLiteral("*.txt"), QStringLiteral("*.txt") },
        { "exactly as long as shown", exact, exact },
        { "one character longer", exact + QLatin1Char('x'), cut(exact) },
        { "half a megabyte", longText(512 * 1024), cut(longText(512 * 1024)) },
        { "a character of two halves at the cut is left out", surrogate, longText(kShown - 1) + QChar(0x2026) },
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryComboBox::ShownText(c.entry), c.expected);
    }
}

TEST(HistoryComboBoxTest, ALongEntryIsShownByItsStartAndPickedWhole)
{
    testing::EnsureApplication();
    QWidget window;
    auto* box = new HistoryComboBox(&window);
    box->setGeometry(10, 10, 342, 23);
    const QString huge = longText(512 * 1024);
    box->addItems({ QStringLiteral("short"), huge });
    window.show();

    EXPECT_EQ(shown(*box, 0), QStringLiteral("short"));
    EXPECT_EQ(shown(*box, 1), cut(huge));
    // The list asks for the room of the shown text, not of half a megabyte.
    const QFontMetrics metrics(box->view()->font());
    EXPECT_LE(shownWidth(*box, 1), metrics.horizontalAdvance(cut(huge)) + 64);
    EXPECT_EQ(box->itemText(1), huge);

    // Picked in the drop-down list with the keyboard: the box holds the whole entry.
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->currentText(), huge);
    EXPECT_EQ(box->lineEdit()->text(), huge);
}

TEST(HistoryComboBoxTest, TheBoxNeverSizesItselfByItsEntries)
{
    testing::EnsureApplication();
    HistoryComboBox empty;
    HistoryComboBox full;
    full.addItems({ longText(512 * 1024), QStringLiteral("x"), longText(200 * 1024) });
    EXPECT_EQ(full.sizeHint(), empty.sizeHint());
    EXPECT_EQ(full.minimumSizeHint(), empty.minimumSizeHint());
    // The history boxes take texts of any length and keep the history themselves.
    EXPECT_TRUE(full.isEditable());
    EXPECT_EQ(full.insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(full.completer(), nullptr);
    full.setEditText(longText(600 * 1024));
    EXPECT_EQ(full.currentText().size(), 600 * 1024);
}

// In the window: a search for a huge text leaves it whole in the history of the text box, where the next searches
// show its start, and picking it brings the whole text back to be searched again.
TEST(HistoryComboBoxTest, AHugeTextSearchedOnceStaysWholeInTheHistory)
{
    testing::WindowSession session;
    testing::TempTree tree { testing::ContentItem("a.txt", "hello") };
    TForm1& window = session.start();
    const QString huge = longText(300 * 1024);
    window.CB_FileCont_Search->setChecked(true);
    auto search = [&](const QString& text) {
        window.ComboBox1->setEditText(QString::fromStdString(tree.root()));
        window.ComboBox2->setEditText(QStringLiteral("*"));
        window.ComboBox3->setEditText(text);
        window.BitBtn1->click();
    };
    search(huge);
    search(QStringLiteral("hello"));
    ASSERT_EQ(window.ComboBox3->count(), 2);
    EXPECT_EQ(window.ComboBox3->itemText(1), huge);
    EXPECT_EQ(shown(*window.ComboBox3, 1), cut(huge));
    for (QComboBox* box : { window.ComboBox1, window.ComboBox2, window.ComboBox3 })
        EXPECT_NE(qobject_cast<HistoryComboBox*>(box), nullptr) << box->objectName().toStdString();

    window.ComboBox3->showPopup();
    window.ComboBox3->view()->setCurrentIndex(window.ComboBox3->model()->index(1, 0));
    QTest::keyClick(window.ComboBox3->view(), Qt::Key_Return);
    EXPECT_EQ(window.ComboBox3->currentText(), huge);

    // Kept whole in the settings file and read back whole.
    session.restart();
    ASSERT_EQ(session.window().ComboBox3->count(), 2);
    EXPECT_EQ(session.window().ComboBox3->itemText(1), huge);
    session.close();
}

} // namespace
} // namespace kelvane
