#include "ui/main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "engine/kv_file_searcher.h"
#include "grid/live_rows.h"
#include "grid/results_grid.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

constexpr int kProgressPanel = 0;

const char* const kRemoveGoneRows = "Remove gone rows";
const char* const kLiveUpdatesOff = " - live updates off for the rest (folder watch limit reached)";

QKeySequence removeGoneRowsKey() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete); }

} // namespace

void TForm1::connectLiveRows()
{
    m_liveRows = new LiveRows(m_model, this);
    // While a walk runs the progress text has the panel; the search's own count says it once the walk is over.
    connect(m_liveRows, &LiveRows::watchLimitMet, this, [this] {
        if (!m_searching)
            StatusBar1->setPanelText(kProgressPanel, foundTextNow());
    });
    connect(m_liveRows, &LiveRows::rowsLeft, this, [this] {
        if (!m_searching)
            StatusBar1->setPanelText(kProgressPanel, foundTextNow());
    });

    // The key works wherever the focus is in the grid, as the menu entry that shows it.
    auto* removeGone = new QAction(QString::fromUtf8(kRemoveGoneRows), StringGrid1);
    removeGone->setShortcut(removeGoneRowsKey());
    removeGone->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(removeGone, &QAction::triggered, this, [this] { RemoveGoneRows(); });
    StringGrid1->addAction(removeGone);
}

void TForm1::RemoveGoneRows()
{
    // While a walk runs the list grows under the grid, and nothing is watched yet.
    if (m_searching || m_liveRows->removeGoneRows() == 0)
        return;
    if (m_searcher)
        StatusBar1->setPanelText(kProgressPanel, foundTextNow());
}

QAction* TForm1::addRemoveGoneRowsAction(QMenu& menu)
{
    QAction* action = menu.addAction(QString::fromUtf8(kRemoveGoneRows));
    action->setShortcut(removeGoneRowsKey());
    action->setEnabled(!m_searching && m_liveRows->goneCount() > 0);
    return action;
}

void TForm1::showGoneRowMenu(const QPoint& position)
{
    // Nothing can be done with an entry that is not there; its row, and the others like it, can go.
    QMenu menu(this);
    const QAction* removeGone = addRemoveGoneRowsAction(menu);
    if (!removeGone->isEnabled())
        return;
    if (m_execMenu(menu, StringGrid1->viewport()->mapToGlobal(position)) == removeGone)
        RemoveGoneRows();
}

QString TForm1::foundTextNow() const
{
    QString text = FoundText(m_searcher ? m_searcher->ResultCount() : 0, m_searcher && m_searcher->Stopped());
    if (m_liveRows->watchLimitReached())
        text += liveUpdatesOffText();
    return text;
}

QString TForm1::liveUpdatesOffText() { return QString::fromUtf8(kLiveUpdatesOff); }

} // namespace kelvane
