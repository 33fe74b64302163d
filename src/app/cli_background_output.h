#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane {

class TKvFindElement;

namespace cli {

class OutputSink;
class ResultWriter;

/// Formats and writes the results handed over on a thread of its own, in the order they come, while the walk goes
/// on finding more: the rows are the same as written in line, only no longer at the walk's expense. Each batch is
/// flushed once written, so the first rows reach a reader at once. The sink and the writer are this object's
/// until Finish.
class BackgroundOutput {
public:
    BackgroundOutput(OutputSink& sink, ResultWriter& writer);
    /// Finishes (see Finish).
    ~BackgroundOutput();
    BackgroundOutput(const BackgroundOutput&) = delete;
    BackgroundOutput& operator=(const BackgroundOutput&) = delete;

    /// Hands over results to write; the records must stay where they are, unchanged, until Finish.
    void Write(std::vector<const TKvFindElement*> records);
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
    std::vector<const TKvFindElement*> m_pending;
    bool m_finishing = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace cli
} // namespace kelvane
