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
/// Texts are not inserted by Enter (the Search command keeps the history), not completed, and not limited in
/// length.
class HistoryComboBox : public QComboBox {
    Q_OBJECT

public:
    /// Characters of an entry that the drop-down list shows.
    static constexpr int kShownCharacters = 300;

    explicit HistoryComboBox(QWidget* parent = nullptr);

    /// What the drop-down list shows for `entry`: the entry, or its first kShownCharacters characters followed by
    /// an ellipsis (a character cut in two halves of a surrogate pair is left out).
    static QString ShownText(const QString& entry);
};

} // namespace kelvane
