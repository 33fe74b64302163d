#include "grid/results_grid.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>

namespace kelvane {

bool ResultsGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = cellToolTip(index);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

void ResultsGrid::requestMenuAtCurrentCell()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    scrollTo(current);
    Q_EMIT customContextMenuRequested(visualRect(current).center());
}

bool ResultsGrid::event(QEvent* event)
{
    // The menu key as the window system reports it: the menu opens at the current cell, not where the mouse is.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard
        && contextMenuPolicy() == Qt::CustomContextMenu) {
        requestMenuAtCurrentCell();
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

bool ResultsGrid::onSectionBorder(const QPoint& position) const
{
    const QHeaderView* header = horizontalHeader();
    const int section = header->logicalIndexAt(position);
    if (section < 0)
        return false;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    const int left = header->sectionViewportPosition(section);
    const int right = left + header->sectionSize(section);
    return position.x() - left < margin || right - position.x() <= margin;
}

bool ResultsGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The second click of a quick pair is taken as a press again, so that its release sorts once more. On the
        // border between two titles the double click keeps fitting the column.
        if (mouse->button() == Qt::LeftButton && !onSectionBorder(mouse->position().toPoint())) {
            QMouseEvent press(QEvent::MouseButtonPress, mouse->position(), mouse->scenePosition(),
                mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
            QCoreApplication::sendEvent(watched, &press);
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void ResultsGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        requestMenuAtCurrentCell();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter)
        && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        if (currentIndex().isValid())
            Q_EMIT rowEnterPressed(currentIndex(), modifiers == Qt::ShiftModifier);
        event->accept();
        return;
    }
    // Ctrl+Tab leaves the grid as Tab does, where other views move between cells.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        focusNextPrevChild(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace kelvane
