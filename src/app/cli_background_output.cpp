/*
 * Passes result records from the thread that finds them to a thread that formats and writes them,
 * through one pending list under a mutex. Write adds to the list and wakes run, which takes the
 * whole list and works on it with the lock released. Finish raises a flag and joins, so the sink
 * and the writer have one user at a time.
 */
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

BackgroundOutput::~BackgroundOutput()
{
    Finish();
}

void BackgroundOutput::Write(std::vector<const TKvFindElement*> records)
{
    if (records.empty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_failed || m_finishing)
            return;
        if (m_pending.empty())
            m_pending = std::move(records);
        else
            m_pending.insert(m_pending.end(), records.begin(), records.end());
    }
    m_ready.notify_one();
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
    std::vector<const TKvFindElement*> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_finishing || !m_pending.empty(); });
        // Woken with nothing pending means finishing; records still pending are written first,
        // even after Finish was called.
        if (m_pending.empty())
            return;
        batch.swap(m_pending);
        lock.unlock();
        bool written = true;
        for (const TKvFindElement* record : batch) {
            m_writer.appendResult(m_sink.buffer(), *record);
            if (!m_sink.flushIfLarge()) {
                written = false;
                break;
            }
        }
        written = written && m_sink.flush();
        batch.clear();
        lock.lock();
        if (!written) {
            m_failed = true;
            m_pending.clear();
            return;
        }
    }
}

} // namespace kelvane::cli
