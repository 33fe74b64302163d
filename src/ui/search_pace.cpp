// How often a running search lets the window's events run and changes the progress text.

#include "ui/main_window.h"

#include <algorithm>
#include <chrono>


#include <QCoreApplication>

#include "grid/live_rows.h"
#include "grid/results_model.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

constexpr int kProgressPanel = 0;

} // namespace

void TForm1::SearchEvents::ProgressText(const std::string& text)
{
    m_window.takeProgressText(text);
}

void TForm1::SearchEvents::LetEventsRun()
{
    // A turn repaints the window, which takes far longer than reading a small file: the walk's points come
    // far more often than a turn is worth.
    if (m_window.eventTurnDue())
        m_window.processPendingEvents();
}

void TForm1::SearchEvents::EarlyResult(std::size_t /*resultCount*/)
{
    m_window.m_model->syncRowCount();
    Q_EMIT m_window.searchStepDone(TSearchStep::EarlyResult);
}

int TForm1::SearchEvents::EventIntervalMs() const
{
    const TForm1& window = m_window;
    if (window.m_eventIntervalMs < 0)
        return -1;
    // The walk looks this often whether a turn is due. The first look after the least gap must come by the
    // interval even when the step in hand takes long (a block of a large file, a wait for a worker): the walk
    // looks twice within what the interval leaves.
    return std::max(window.m_eventIntervalMs - std::max(window.m_eventMinGapMs, 0), 0) / 2;
}

qint64 TForm1::workClockMs() const
{
    if (m_workClock)
        return m_workClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TForm1::eventTurnDue() const
{
    if (m_eventMinGapMs <= 0 || m_lastTurnMs < 0)
        return true;
    const qint64 now = workClockMs();
    return now - m_lastTurnMs >= m_eventMinGapMs && now - m_lastTurnEndMs >= m_eventMinGapMs / 4;
}

void TForm1::processPendingEvents()
{
    m_lastTurnMs = workClockMs();
    // The text that waits is painted in this turn if its time has come.
    showWaitingProgressText();
    Q_EMIT searchStepDone(TSearchStep::EventsLetThrough);
    // The rows found so far become visible before the window repaints, at every turn: each turn then takes the rows
    // of its own 10 ms of work, and the turns stay alike. Rows held back for a few turns would make one turn in
    // several take all their work at once, a pause of tens of milliseconds in a search of many rows.
    m_model->syncRowCount();
    m_liveRows->takeNewRows();
    QCoreApplication::processEvents();
    m_lastTurnEndMs = workClockMs();
}

void TForm1::takeProgressText(const std::string& text)
{
    m_waitingProgress = text;
    m_progressWaits = true;
    showWaitingProgressText();
}

void TForm1::showWaitingProgressText()
{
    if (!m_progressWaits)
        return;
    if (m_progressIntervalMs > 0 && m_progressShownMs >= 0) {
        if (workClockMs() - m_progressShownMs < m_progressIntervalMs)
            return;
    }
    setProgressPanel(FromUtf8(m_waitingProgress));
    Q_EMIT searchStepDone(TSearchStep::ProgressText);
}

void TForm1::setProgressPanel(const QString& text)
{
    m_progressWaits = false;
    m_progressShownMs = m_progressIntervalMs > 0 ? workClockMs() : -1;
    StatusBar1->setPanelText(kProgressPanel, text);
}

} // namespace kelvane
