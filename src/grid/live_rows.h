#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "engine/live_results.h"

class QSocketNotifier;

namespace kelvane {

class ResultsModel;

/// Keeps the rows of a results model true to the disk while they are shown: the folders of their entries are
/// watched (a few hundred at each turn of the event loop, so that a long list does not hold the window), and the
/// changes are applied in batches, at most one per `kBatchMs`, so that a burst of changes repaints once. Rows of
/// entries that went are struck through; changed entries show their new size, attributes and times; renamed ones
/// their new name; rows whose entries no longer pass the search's filters leave. The rows may be followed from the
/// start of the walk on (startWalk, takeNewRows at its turns, endWalk), so that what changes while it runs is seen.
class LiveRows : public QObject {
    Q_OBJECT

public:
    /// How long the changes of a burst are gathered before they are shown.
    static constexpr int kBatchMs = 200;
    /// How many folders are added to the watch at each turn of the event loop: while a walk runs its turns come
    /// every 10 ms, and adding a folder and reading its rows again costs some microseconds.
    static constexpr std::size_t kFoldersPerTurn = 500;
    /// While a walk runs, how long the new rows and the watch of their folders may take at each of its turns; what is
    /// left waits for the next turn (the walk's last rows are all taken as it ends, the folders watched after it).
    static constexpr int kWalkTurnLiveMs = 2;
    /// How many rows are read again at most in one batch while the walk runs (it runs on the same thread, and a
    /// batch of them is part of one of its turns), and at each turn of the event loop once it is over: a hundred
    /// thousand rows watched at once are read again over a few turns, and the window answers in between.
    static constexpr std::size_t kRowsPerBatchWhileWalking = 500;
    static constexpr std::size_t kRowsPerTurn = 10000;

    /// Keeps the rows of `model` true.
    explicit LiveRows(ResultsModel* model, QObject* parent = nullptr);
    ~LiveRows() override;

    /// Starts watching the folders of the records the model shows now, in its list's order; with `targetMode` the
    /// sizes are shortcut targets' and stay. What was watched before is let go first.
    void start(bool targetMode);
    /// Starts following the model's list as a walk begins to fill it: `targetMode` as for start, `filters` (null:
    /// none) the filters its rows passed, `roots` the folders walked. What was watched before is let go first.
    void startWalk(bool targetMode, const TResultFilters* filters, const std::vector<std::string>& roots);
    /// At a turn of the walk: follows the records appended since, watching their folders as they come.
    void takeNewRows();
    /// The walk is over: follows the last records, and the rows whose entries no longer pass the filters leave
    /// now. With no rows at all nothing is followed.
    void endWalk();
    /// Lets go of every watch and every gone mark: call before the list is cleared or replaced.
    void stop();

    /// True between start and stop.
    bool following() const { return m_live.Following(); }
    /// How many folders are watched now.
    std::size_t watchCount() const { return m_live.Watch().WatchCount(); }
    /// True once the limit of watched folders was reached: the folders not watched by then are not followed.
    bool watchLimitReached() const { return m_live.WatchLimitReached(); }
    /// How many rows are marked gone.
    std::size_t goneCount() const { return m_live.GoneCount(); }
    /// Whether changes wait to be shown or folders to be watched.
    bool busy() const;

    /// Removes every row whose entry is gone; returns how many left.
    std::size_t removeGoneRows();
    /// Stops following the record of `row`, which is about to be removed.
    void forgetRow(int row);

    /// Takes `watches` as the limit of watched folders, as if the system's were that low (0: the system's).
    void setWatchLimit(std::size_t watches) { m_live.Watch().SetWatchLimit(watches); }

Q_SIGNALS:
    /// The limit of watched folders was reached while the folders of the rows were being watched.
    void watchLimitMet();
    /// Rows changed (status, name or gone mark) from changes on the disk.
    void rowsChanged();
    /// Rows left because their entries no longer pass the search's filters.
    void rowsLeft(std::size_t count);

private:
    void watchNextFolders(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    void takeEvents();
    void applyEvents();
    void removeFilteredOut();

    // The model may go first when both belong to one window.
    QPointer<ResultsModel> m_model;
    LiveResults m_live;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_batchTimer;
    QTimer m_watchTimer;
    // While the walk runs the list only grows: rows that no longer pass the filters leave once it is over.
    bool m_walkRunning = false;
};

} // namespace kelvane
