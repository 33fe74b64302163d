#include "grid/live_rows.h"

#include <ctime>

#include <QSocketNotifier>

#include "engine/date_time.h"
#include "engine/find_element.h"
#include "grid/results_model.h"

namespace kelvane {

namespace {

TFileTime timeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return UnixTimeToFileTime(now.tv_sec, now.tv_nsec);
}

} // namespace

LiveRows::LiveRows(ResultsModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    m_batchTimer.setSingleShot(true);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] { applyEvents(); });
    m_watchTimer.setInterval(0);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { watchNextFolders(); });
    m_model->setLiveResults(&m_live);
}

LiveRows::~LiveRows()
{
    m_notifier.reset();
    m_live.End();
    if (m_model)
        m_model->setLiveResults(nullptr);
}

void LiveRows::start(bool targetMode)
{
    startWalk(targetMode, nullptr, {});
    endWalk();
}

void LiveRows::startWalk(bool targetMode, const TResultFilters* filters, const std::vector<std::string>& roots)
{
    stop();
    TResultList* results = m_model ? m_model->results() : nullptr;
    if (results == nullptr)
        return;
    m_walkRunning = true;
    m_live.Begin(*results, targetMode, filters, roots);
    watchNextFolders();
}

void LiveRows::takeNewRows()
{
    if (!m_live.Following())
        return;
    if (!m_walkRunning) {
        m_live.TakeNewRecords();
        watchNextFolders();
        return;
    }
    // The walk's turn waits for this: a turn of a names search brings thousands of rows and hundreds of folders,
    // many milliseconds of work at once. Each turn does a share of it; the rows come first, since they must all be
    // taken before the list is sorted, and the folders are watched with the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWalkTurnLiveMs);
    if (m_live.TakeNewRecords(deadline))
        watchNextFolders(deadline);
}

void LiveRows::endWalk()
{
    m_walkRunning = false;
    const TResultList* results = m_model ? m_model->results() : nullptr;
    if (results == nullptr || results->Empty()) {
        stop();
        return;
    }
    takeNewRows();
    removeFilteredOut();
}

void LiveRows::stop()
{
    m_walkRunning = false;
    m_watchTimer.stop();
    m_batchTimer.stop();
    m_notifier.reset();
    const bool hadMarks = m_live.GoneCount() != 0;
    m_live.End();
    // The rows that were struck through are plain again (the list is usually cleared right after).
    if (hadMarks && m_model && m_model->rowCount() > 0)
        Q_EMIT m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, kColumnCount - 1));
}

bool LiveRows::busy() const { return m_watchTimer.isActive() || m_batchTimer.isActive() || m_live.HasPendingWork(); }

void LiveRows::watchNextFolders(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const bool limitBefore = m_live.WatchLimitReached();
    const std::size_t left = m_live.WatchFolders(kFoldersPerTurn, deadline);
    if (!m_notifier && m_live.Watch().Handle() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_live.Watch().Handle(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { takeEvents(); });
    }
    // While the walk runs, its turns watch the folders: the timer would add a share of its own to each turn.
    if (left > 0 && !m_walkRunning)
        m_watchTimer.start();
    else
        m_watchTimer.stop();
    // Folders found gone while they were being watched.
    if (m_live.HasPendingWork() && !m_batchTimer.isActive())
        m_batchTimer.start(kBatchMs);
    if (!limitBefore && m_live.WatchLimitReached())
        Q_EMIT watchLimitMet();
}

void LiveRows::takeEvents()
{
    // Every pending event is read at once (the handle stays readable otherwise); they are shown together when the
    // batch's time is up, counted from the first of them.
    m_live.ReadEvents();
    if (m_live.HasPendingWork() && !m_batchTimer.isActive())
        m_batchTimer.start(kBatchMs);
}

void LiveRows::applyEvents()
{
    // Events that came since the handle was last read belong to this batch too.
    m_live.ReadEvents();
    const std::vector<const TKvFindElement*> changed
        = m_live.ApplyEvents(timeNow(), m_walkRunning ? kRowsPerBatchWhileWalking : kRowsPerTurn);
    // Rows left to read again: while the walk runs at the next batch, after it at the next turn.
    if (m_live.HasPendingWork() && !m_batchTimer.isActive())
        m_batchTimer.start(m_walkRunning ? kBatchMs : 0);
    if (!m_model)
        return;
    if (!changed.empty()) {
        m_model->recordsChanged(changed);
        Q_EMIT rowsChanged();
    }
    if (!m_walkRunning)
        removeFilteredOut();
}

void LiveRows::removeFilteredOut()
{
    const std::vector<const TKvFindElement*> out = m_live.TakeFilteredOut();
    if (out.empty() || !m_model)
        return;
    const std::size_t removed = m_model->removeRecordRows(out);
    if (removed > 0)
        Q_EMIT rowsLeft(removed);
}

std::size_t LiveRows::removeGoneRows()
{
    if (!m_model)
        return 0;
    const std::vector<const TKvFindElement*> removed = m_model->removeGoneRows();
    for (const TKvFindElement* record : removed)
        m_live.Forget(*record);
    return removed.size();
}

void LiveRows::forgetRow(int row)
{
    const TResultList* results = m_model ? m_model->results() : nullptr;
    if (results == nullptr || m_model->noElementsFound() || row < 0
        || static_cast<std::size_t>(row) >= results->Count())
        return;
    m_live.ForgetAt(static_cast<std::size_t>(row));
}

} // namespace kelvane
