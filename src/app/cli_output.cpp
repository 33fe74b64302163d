#include "app/cli_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <span>
#include <unistd.h>

#include "app/cli_escape.h"
#include "app/result_export.h"
#include "content/utf8.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "engine/result_sort.h"

namespace kelvane::cli {

namespace {

constexpr std::size_t kLargeBuffer = 1u << 20;

// The columns a search shows: number, name, extension, folder, size, attributes and the three times; a text
// search adds the preview as the last one.
constexpr int kShownColumns[] = { colNr, colName, colExt, colFolder, colSize, colAttr, colModified, colCreated, colAccessed };
// In 'View target' mode the target and whether it exists stand where the folder stood, as in the window.
constexpr int kTargetColumns[]
    = { colNr, colName, colExt, colTarget, colTargetExists, colSize, colAttr, colModified, colCreated, colAccessed };

// The grid's clipboard rows: each shown column ends with a TAB, except a shown preview column, which is the
// rightmost one. Every cell is escaped, so that a name cannot add fields or rows.
class RowWriter final : public ResultWriter {
public:
    RowWriter(const TPreparedSearch& request, bool header)
        : m_columns(request.TargetMode ? std::span<const int>(kTargetColumns) : std::span<const int>(kShownColumns))
        , m_set(request.TargetMode ? ColumnSet::Target : ColumnSet::Normal)
        , m_withPreview(request.TextSearch)
        , m_header(header)
    {
    }

    void appendStart(std::string& out) override
    {
        if (!m_header)
            return;
        for (const int column : m_columns) {
            out.append(ColumnTitle(column, m_set));
            if (column == m_sortedColumn)
                out.append(m_arrow);
            out.push_back('\t');
        }
        if (m_withPreview) {
            out.append(ColumnTitle(colPreview, m_set));
            if (m_sortedColumn == colPreview)
                out.append(m_arrow);
        }
        out.push_back('\n');
    }

    void appendResult(std::string& out, const TKvFindElement& record) override
    {
        for (const int column : m_columns) {
            if (column == colFolder) {
                appendFolder(out, record.Folder());
            } else {
                const std::size_t start = out.size();
                AppendResultCell(out, record, column, m_set);
                EscapeAppended(out, start, false);
            }
            out.push_back('\t');
        }
        if (m_withPreview) {
            const std::size_t start = out.size();
            AppendResultCell(out, record, colPreview, m_set);
            EscapeAppended(out, start, true);
        }
        out.push_back('\n');
    }

    void sortedBy(int column, int direction) override
    {
        m_sortedColumn = column;
        m_arrow = direction == kSortAscending ? kAscendingArrow : kDescendingArrow;
    }

private:
    // Rows come folder by folder: the folder's cell, the longest of a row, is escaped once for all its rows.
    void appendFolder(std::string& out, std::string_view folder)
    {
        if (folder != m_lastFolder) {
            m_lastFolder.assign(folder);
            m_lastFolderCell.assign(folder);
            EscapeAppended(m_lastFolderCell, 0, false);
        }
        out.append(m_lastFolderCell);
    }

    std::span<const int> m_columns;
    ColumnSet m_set;
    std::string m_lastFolder;
    std::string m_lastFolderCell;
    bool m_withPreview;
    bool m_header;
    // The column whose title carries the sort arrow, and the arrow: the search's own order at first.
    int m_sortedColumn = colNr;
    std::string_view m_arrow = kAscendingArrow;
};

void appendPath(std::string& out, const TKvFindElement& record)
{
    out.append(record.Folder());
    out.append(record.FileName());
}

class PathWriter final : public ResultWriter {
public:
    void appendResult(std::string& out, const TKvFindElement& record) override
    {
        const std::size_t start = out.size();
        appendPath(out, record);
        EscapeAppended(out, start, false);
        out.push_back('\n');
    }
};

// For xargs -0: the bytes of the path, which can hold anything but NUL.
class Print0Writer final : public ResultWriter {
public:
    void appendResult(std::string& out, const TKvFindElement& record) override
    {
        appendPath(out, record);
        out.push_back('\0');
    }
};

// `"key":` and the text as a JSON string, or `"key_b64":` and its bytes in base64 when it is not UTF-8 (a JSON
// string can only hold Unicode text).
void appendTextMember(std::string& out, std::string_view key, std::string_view text)
{
    out.push_back('"');
    out.append(key);
    if (IsValidUtf8(text)) {
        out.append("\":");
        AppendJsonString(out, text);
    } else {
        out.append("_b64\":\"");
        AppendBase64(out, text);
        out.push_back('"');
    }
}

// {"start":S,"length":L}
void appendHit(std::string& out, std::uint32_t start, std::uint32_t length)
{
    out.append("{\"start\":").append(std::to_string(start)).append(",\"length\":").append(std::to_string(length));
    out.push_back('}');
}

void appendNumberMember(std::string& out, std::string_view key, std::uint32_t value)
{
    out.append(",\"");
    out.append(key);
    out.append("\":");
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendTimeMember(std::string& out, std::string_view key, std::int64_t fileTime)
{
    out.append(",\"");
    out.append(key);
    out.append("\":");
    // A file time of 0 is no time the file system gave.
    if (fileTime == 0) {
        out.append("null");
        return;
    }
    out.push_back('"');
    AppendIsoTime(out, fileTime);
    out.push_back('"');
}

class JsonWriter final : public ResultWriter {
public:
    explicit JsonWriter(const TPreparedSearch& request)
        : m_target(request.TargetMode)
    {
    }

    void appendResult(std::string& out, const TKvFindElement& record) override
    {
        m_path.clear();
        appendPath(m_path, record);
        out.push_back('{');
        appendTextMember(out, "path", m_path);
        out.push_back(',');
        appendTextMember(out, "name", record.Name());
        out.push_back(',');
        appendTextMember(out, "extension", record.Ext());
        out.push_back(',');
        appendTextMember(out, "folder", record.Folder());
        // An entry whose status could not be read has no size (but a size code), attributes or times.
        const bool known = !record.StatusUnknown;
        out.append(",\"size\":");
        if (known || record.Size < 0) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, record.Size).ptr;
            out.append(digits, end);
        } else {
            out.append("null");
        }
        out.append(",\"attributes\":");
        if (known)
            AppendJsonString(out, AttrLetters(record.Attr()));
        else
            out.append("null");
        appendTimeMember(out, "modified", known ? record.ModifiedTime : 0);
        appendTimeMember(out, "created", known ? record.CreatedTime : 0);
        appendTimeMember(out, "accessed", known ? record.AccessedTime : 0);
        if (!record.Preview().empty()) {
            out.push_back(',');
            appendTextMember(out, "preview", record.Preview());
            // Where the text found lies in it, in bytes: what the record keeps, valid for a base64 preview too.
            appendNumberMember(out, "hit_start", record.PreviewHitStart());
            appendNumberMember(out, "hit_length", record.PreviewHitLength());
            // A query's hits in it: the first hit of each term that must occur that the preview holds.
            const auto& hits = record.PreviewHits();
            if (!hits.empty()) {
                out.append(",\"hits\":[");
                for (std::size_t k = 0; k < hits.size(); ++k) {
                    if (k > 0)
                        out.push_back(',');
                    appendHit(out, hits[k].first, hits[k].second);
                }
                out.push_back(']');
            }
        }
        if (m_target) {
            out.push_back(',');
            appendTextMember(out, "target", record.Target());
            // "t" and "false" as the grid shows them; no shortcut, or one without a path, has no answer.
            const std::string_view exists = record.TargetExists();
            out.append(",\"target_exists\":");
            out.append(exists == "t" ? "true" : exists == "false" ? "false" : "null");
        }
        out.append("}\n");
    }

private:
    bool m_target;
    std::string m_path;
};

// The file formats, written by the exporter the window uses too.
class ExportWriter final : public ResultWriter {
public:
    ExportWriter(ExportFormat format, const TPreparedSearch& request, bool header)
        : m_exporter(format, request.TargetMode ? ColumnSet::Target : ColumnSet::Normal, header)
    {
        m_exporter.setWorkingFolder(WorkingFolder());
    }

    void appendStart(std::string& out) override { m_exporter.appendStart(out); }
    void appendResult(std::string& out, const TKvFindElement& record) override { m_exporter.appendRecord(out, record); }
    void appendEnd(std::string& out) override { m_exporter.appendEnd(out); }

private:
    ResultExporter m_exporter;
};

void appendTwoDigits(std::string& out, long value)
{
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

} // namespace

OutputSink::OutputSink(int fd)
    : m_fd(fd)
{
}

bool OutputSink::flush()
{
    if (m_error != 0) {
        m_buffer.clear();
        return false;
    }
    std::size_t written = 0;
    while (written < m_buffer.size()) {
        const ssize_t done = ::write(m_fd, m_buffer.data() + written, m_buffer.size() - written);
        if (done >= 0) {
            written += static_cast<std::size_t>(done);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard output was left non-blocking by whoever opened it: wait until it takes more.
            pollfd ready { .fd = m_fd, .events = POLLOUT, .revents = 0 };
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            m_error = errno;
            break;
        }
    }
    m_buffer.clear();
    return m_error == 0;
}

bool OutputSink::flushIfLarge()
{
    return m_buffer.size() < kLargeBuffer || flush();
}

bool AppendResults(OutputSink& sink, ResultWriter& writer, const TResultList& results)
{
    for (const TKvFindElement* record : results.Items()) {
        writer.appendResult(sink.buffer(), *record);
        if (!sink.flushIfLarge())
            return false;
    }
    return true;
}

std::unique_ptr<ResultWriter> MakeResultWriter(const Options& options, const TPreparedSearch& request)
{
    switch (options.mode) {
    case OutputMode::Paths:
        return std::make_unique<PathWriter>();
    case OutputMode::Print0:
        return std::make_unique<Print0Writer>();
    case OutputMode::Json:
        return std::make_unique<JsonWriter>(request);
    case OutputMode::Export:
        return std::make_unique<ExportWriter>(options.format.value_or(ExportFormat::Csv), request, options.header);
    case OutputMode::Rows:
        break;
    }
    return std::make_unique<RowWriter>(request, options.header);
}

void AppendIsoTime(std::string& out, std::int64_t fileTime)
{
    // File times count 100 ns from 1601; the division rounds toward minus infinity so that times before 1970
    // keep a millisecond part from 0 to 999.
    const std::int64_t ticks = fileTime - kUnixEpochAsFileTime;
    std::int64_t seconds = ticks / 10000000;
    if (ticks % 10000000 < 0)
        --seconds;
    const std::int64_t milliseconds = (ticks - seconds * 10000000) / 10000;
    const auto asTimeT = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (localtime_r(&asTimeT, &local) == nullptr)
        gmtime_r(&asTimeT, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(milliseconds));
    out.append(text);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    out.push_back(offset < 0 ? '-' : '+');
    appendTwoDigits(out, minutes / 60);
    out.push_back(':');
    appendTwoDigits(out, minutes % 60);
}

} // namespace kelvane::cli
