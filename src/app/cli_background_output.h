#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane {

class TResultList;

namespace cli {

class OutputSink;
class ResultWriter;

/// Formats and writes the results handed over on a thread of its own, in the order they come, while the walk goes
/// on finding more: the rows are the same as written in line, only no longer at the walk's expense. Each batch is
/// flushed once written, so the first rows reach a reader at once, and then released: the results of a search
/// written this way take no more memory than the few batches on their way. The sink and the writer are this
/// object's until Finish.
class BackgroundOutput {
public:
    /// At most this many batches wait to be written; the one handing over more waits meanwhile.
    static constexpr std::size_t kMaxWaiting = 4;

    BackgroundOutput(OutputSink& sink, ResultWriter& writer);
    /// Finishes (see Finish).
    ~BackgroundOutput();
    BackgroundOutput(const BackgroundOutput&) = delete;
    BackgroundOutput& operator=(const BackgroundOutput&) = delete;

    /// Hands over a batch of results to write, in its order, and returns an empty list for the next batch (one
    /// written before, whose memory serves again). Waits while kMaxWaiting batches wait already.
    std::unique_ptr<TResultList> Write(std::unique_ptr<TResultList> batch);
    /// True once a write has failed: what was handed over since is dropped (the sink holds the error).
    bool Failed();
    /// Returns once everything handed over is written (or dropped after a failed write) and the thread has
    /// ended; the sink and the writer are the caller's again.
    void Finish();

private:
    void run();

    OutputSink& m_sink;
    ResultWriter& m_writer;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::unique_ptr<TResultList>> m_pending;
    std::vector<std::unique_ptr<TResultList>> m_free;
    bool m_finishing = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace cli
} // namespace kelvane
