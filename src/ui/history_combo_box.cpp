#include "ui/history_combo_box.h"

#include <climits>

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace kelvane {

namespace {

// Paints and measures the drop-down list's entries by their shown texts.
class ShownTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        return QStyledItemDelegate::displayText(HistoryComboBox::ShownText(value.toString()), locale);
    }
};

} // namespace

HistoryComboBox::HistoryComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // The history is kept by the Search command, not by Enter.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // The text to find may be as long as one block of the text search, and one byte longer is refused.
    lineEdit()->setMaxLength(INT_MAX);
    // The size policies that fit the box to its entries measure every whole entry at each change of the list.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setItemDelegate(new ShownTextDelegate(this));
}

QString HistoryComboBox::ShownText(const QString& entry)
{
    if (entry.size() <= kShownCharacters)
        return entry;
    qsizetype cut = kShownCharacters;
    if (entry.at(cut - 1).isHighSurrogate())
        --cut;
    return entry.left(cut) + QChar(0x2026);
}

} // namespace kelvane
