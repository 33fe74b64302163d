#pragma once

#include <QAbstractItemView>
#include <QModelIndex>
#include <QString>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace kelvane::testing {

/// The text a view's item delegate draws in the cell at `index`, laid out in the cell's rectangle, which may differ
/// from the cell's own text (a line break drawn as a blank, a preview drawn from near its hit).
inline QString DrawnCellText(QAbstractItemView& view, const QModelIndex& index)
{
    // initStyleOption is protected: reached through a member pointer of a derived class.
    struct Probe : QStyledItemDelegate {
        static QString drawn(QStyledItemDelegate& delegate, QAbstractItemView& view, const QModelIndex& index)
        {
            QStyleOptionViewItem option;
            option.initFrom(&view);
            option.rect = view.visualRect(index);
            (delegate.*(&Probe::initStyleOption))(&option, index);
            return option.text;
        }
    };
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegate());
    return delegate ? Probe::drawn(*delegate, view, index) : QString();
}

} // namespace kelvane::testing
