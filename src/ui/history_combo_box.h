#pragma once

#include <QComboBox>
#include <QString>

namespace kelvane {

/// An editable combo box that keeps a history of texts typed into it (the base folder, the masks, the text to
/// find). Its entries can be huge: a text to find may be half a megabyte, and a hand-edited settings file can hold
/// more. So the box never lays out a whole entry: its drop-down list shows the start of each (`ShownText`), and its
/// size comes from its geometry, never from its entries. The entries themselves are kept whole: picking one puts
/// its whole text in the box, and `itemText` gives it back.
///
/// The edit field lays out its whole text whenever it changes and at each paint: seconds for a text of megabytes.
/// A request text longer than kLongTextCharacters put in by setRequestText (from the settings file, say) is
/// therefore held by the box, and the field shows its start (`ShownText`); requestText gives the whole text as long
/// as the field shows what was put there. Once the field's text changes in any other way (the user edits it, an
/// entry is picked), the field's text is the request text again.
///
/// Texts are not inserted by Enter (the Search command keeps the history), not completed, and not limited in
/// length.
class HistoryComboBox : public QComboBox {
    Q_OBJECT

public:
    /// Characters of an entry that the drop-down list shows.
    static constexpr int kShownCharacters = 300;
    /// Request texts longer than this are held by the box rather than laid out in its edit field.
    static constexpr qsizetype kLongTextCharacters = 65536;

    explicit HistoryComboBox(QWidget* parent = nullptr);

    /// What the drop-down list shows for `entry`: the entry, or its first kShownCharacters characters followed by
    /// an ellipsis (a character cut in two halves of a surrogate pair is left out).
    static QString ShownText(const QString& entry);

    /// Puts `text` in the edit field, or holds it and shows its start when it is longer than kLongTextCharacters.
    void setRequestText(const QString& text);
    /// The whole request text: the one held, while the field still shows its start; else the field's text.
    QString requestText() const;
    /// True while a long text is held and the field shows its start.
    bool holdsLongText() const;

private:
    QString m_heldText;
    QString m_heldShown;
};

/// The whole text of the request box `combo`: HistoryComboBox::requestText, or the current text of another box.
QString RequestText(const QComboBox* combo);
/// Sets the text of the request box `combo`: HistoryComboBox::setRequestText, or the edit text of another box.
void SetRequestText(QComboBox* combo, const QString& text);

} // namespace kelvane
