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
    // A text held for the field goes as soon as the field shows something else; the memory it takes goes with it.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& shown) {
        if (!m_heldText.isNull() && shown != m_heldShown) {
            m_heldText = QString();
            m_heldShown = QString();
        }
    });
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

void HistoryComboBox::setRequestText(const QString& text)
{
    if (text.size() <= kLongTextCharacters) {
        m_heldText = QString();
        m_heldShown = QString();
        setEditText(text);
        return;
    }
    // Held before the field changes: the handlers of the change read the request text.
    m_heldText = text;
    m_heldShown = ShownText(text);
    if (lineEdit()->text() == m_heldShown)
        // No change of the field to announce, but the text it stands for is another one.
        Q_EMIT editTextChanged(m_heldShown);
    else
        setEditText(m_heldShown);
}

QString HistoryComboBox::requestText() const { return holdsLongText() ? m_heldText : currentText(); }

bool HistoryComboBox::holdsLongText() const { return !m_heldText.isNull() && lineEdit()->text() == m_heldShown; }

QString RequestText(const QComboBox* combo)
{
    if (const auto* history = qobject_cast<const HistoryComboBox*>(combo))
        return history->requestText();
    return combo->currentText();
}

void SetRequestText(QComboBox* combo, const QString& text)
{
    if (auto* history = qobject_cast<HistoryComboBox*>(combo))
        history->setRequestText(text);
    else
        combo->setEditText(text);
}

} // namespace kelvane
