#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/cli_options.h"

namespace kelvane {
class TKvFindElement;
class TResultList;
}

namespace kelvane::cli {

/// Standard output as the command line writes it: a buffer written with write(2), so that every failure is
/// seen where it happens (a closed pipe, a full disk) instead of in a stdio error flag read too late.
class OutputSink {
public:
    explicit OutputSink(int fd);
    ~OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    std::string& buffer() { return m_buffer; }
    /// Writes out what the buffer holds. False once a write has failed: `error()` holds its errno, and
    /// whatever comes after is dropped.
    bool flush();
    /// The same, only when the buffer has grown large: a long burst of rows is written in steps.
    bool flushIfLarge();
    /// Drops the buffer unwritten.
    void discard() { m_buffer.clear(); }
    /// The errno of the failed write, or 0.
    int error() const { return m_error; }

private:
    int m_fd;
    std::string m_buffer;
    int m_error = 0;
};

/// How one output mode writes the results.
class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    /// What comes before the first result (the title row); called once the order is known.
    virtual void appendStart(std::string& /*out*/) { }
    virtual void appendResult(std::string& out, const TKvFindElement& record) = 0;
    /// What comes after the last result (the end of an html document).
    virtual void appendEnd(std::string& /*out*/) { }
    /// The results were sorted by a click on the title of `column`, in `direction` (kSortAscending or
    /// kSortDescending).
    virtual void sortedBy(int /*column*/, int /*direction*/) { }
};

/// The writer of `options.mode` for the prepared request (its text search and 'View target' mode decide the
/// columns).
std::unique_ptr<ResultWriter> MakeResultWriter(const Options& options, const TPreparedSearch& request);

/// Writes the rows of `results`, in their order, through `sink`, in steps of a large buffer; the last step stays in
/// the buffer. False once a write has failed (the sink holds the error).
bool AppendResults(OutputSink& sink, ResultWriter& writer, const TResultList& results);

/// "2021-01-15T13:00:00.250+01:00": a file time in local time, to the millisecond, with its offset from UTC.
void AppendIsoTime(std::string& out, std::int64_t fileTime);

} // namespace kelvane::cli
