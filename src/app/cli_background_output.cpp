#include "app/cli_background_output.h"

#include "app/cli_output.h"
#include "engine/find_element.h"

namespace kelvane::cli {

// The thread may call run at once: m_thread is declared last, so the mutex, condition and flags it
// uses are already built.
BackgroundOutput::BackgroundOutput(OutputSink& sink, ResultWriter& writer)
    : m_sink(sink)
    , m_writer(writer)
    , m_thread([this] { run(); })
{
}

BackgroundOutput::~BackgroundOutput() { Finish(); }

std::unique_ptr<TResultList> BackgroundOutput::Write(std::unique_ptr<TResultList> batch)
{
    std::unique_lock lock(m_mutex);
    if (batch && !batch->Empty() && !m_failed && !m_finishing) {
        m_room.wait(lock, [this] { return m_pending.size() < kMaxWaiting || m_failed; });
        if (!m_failed) {
            m_pending.push_back(std::move(batch));
            m_ready.notify_one();
        }
    }
    if (batch) {
        // Not handed over: it serves again as it is, emptied.
        batch->Clear();
        return batch;
    }
    if (!m_free.empty()) {
        std::unique_ptr<TResultList> reused = std::move(m_free.back());
        m_free.pop_back();
        return reused;
    }
    return std::make_unique<TResultList>();
}

bool BackgroundOutput::Failed()
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

void BackgroundOutput::Finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_ready.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundOutput::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_finishing || !m_pending.empty(); });
        if (m_pending.empty())
            return;
        std::unique_ptr<TResultList> batch = std::move(m_pending.front());
        m_pending.pop_front();
        m_room.notify_one();
        lock.unlock();
        const bool written = AppendResults(m_sink, m_writer, *batch) && m_sink.flush();
        batch->Clear();
        lock.lock();
        if (!written) {
            m_failed = true;
            m_pending.clear();
            m_room.notify_all();
            return;
        }
        // Two lists in reserve are enough: the walk fills one while this thread writes another.
        if (m_free.size() < 2)
            m_free.push_back(std::move(batch));
    }
}

} // namespace kelvane::cli
