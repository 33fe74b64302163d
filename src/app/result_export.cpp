#include "app/result_export.h"

#include <charconv>

#include "app/cli_escape.h"
#include "content/utf8.h"
#include "engine/find_element.h"

namespace kelvane {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kEfuHeader = "Filename,Size,Date Modified,Date Created,Attributes\r\n";
constexpr std::string_view kHtmlStart = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                        "<title>Kelvane results</title>\n</head>\n<body>\n<table>\n";
constexpr std::string_view kHtmlEnd = "</tbody>\n</table>\n</body>\n</html>\n";

bool hasControlBesidesBlanks(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return true;
        // U+0080-U+009F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F
            && static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

bool needsCsvQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

void appendCsvField(std::string& out, std::string_view field)
{
    if (!needsCsvQuotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendHtmlText(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            out.push_back(c);
            break;
        }
    }
}

template <typename Number> void appendNumber(std::string& out, Number value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The cell as the grid shows it, the name without the blanks that make room for its icon.
void appendCellText(std::string& out, const TKvFindElement& record, int column, ColumnSet set)
{
    if (column == colName)
        out.append(record.Name());
    else
        AppendResultCell(out, record, column, set);
}

} // namespace

std::optional<ExportFormat> ExportFormatNamed(std::string_view name)
{
    for (const ExportFormat format :
        { ExportFormat::Csv, ExportFormat::Excel, ExportFormat::Tsv, ExportFormat::Html, ExportFormat::Efu }) {
        if (ExportFormatName(format) == name)
            return format;
    }
    return std::nullopt;
}

std::string_view ExportFormatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return "csv";
    case ExportFormat::Excel:
        return "excel";
    case ExportFormat::Tsv:
        return "tsv";
    case ExportFormat::Html:
        return "html";
    case ExportFormat::Efu:
        return "efu";
    }
    return "csv";
}

std::string_view ExportFormatExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
    case ExportFormat::Excel:
        return ".csv";
    case ExportFormat::Tsv:
        return ".tsv";
    case ExportFormat::Html:
        return ".html";
    case ExportFormat::Efu:
        return ".efu";
    }
    return ".csv";
}

ExportFormat ExportFormatForFileName(std::string_view fileName, ExportFormat chosen)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return chosen;
    std::string suffix(name.substr(dot + 1));
    for (char& c : suffix) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (suffix == "csv")
        return chosen == ExportFormat::Excel ? ExportFormat::Excel : ExportFormat::Csv;
    if (suffix == "tsv")
        return ExportFormat::Tsv;
    if (suffix == "html" || suffix == "htm")
        return ExportFormat::Html;
    if (suffix == "efu")
        return ExportFormat::Efu;
    return chosen;
}

bool StartsLikeFormula(std::string_view field)
{
    return !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

void AppendExportText(std::string& out, std::string_view text, bool preview)
{
    if (IsValidUtf8(text) && !hasControlBesidesBlanks(text))
        out.append(text);
    else
        cli::AppendVisibleField(out, text, preview);
}

ResultExporter::ResultExporter(ExportFormat format, ColumnSet set, bool titleRow)
    : m_format(format)
    , m_set(set)
    , m_titleRow(titleRow || format == ExportFormat::Html || format == ExportFormat::Efu)
{
}

void ResultExporter::appendStart(std::string& out) const
{
    if (m_format == ExportFormat::Excel)
        out.append(kByteOrderMark);
    if (m_format == ExportFormat::Efu) {
        out.append(kEfuHeader);
        return;
    }
    if (m_format == ExportFormat::Html)
        out.append(kHtmlStart).append("<thead>\n<tr>");
    if (!m_titleRow)
        return;
    for (int column = 0; column < kColumnCount; ++column) {
        const std::string_view title = ColumnTitle(column, m_set);
        switch (m_format) {
        case ExportFormat::Html:
            out.append("<th>");
            appendHtmlText(out, title);
            out.append("</th>");
            break;
        case ExportFormat::Tsv:
            if (column > 0)
                out.push_back('\t');
            out.append(title);
            break;
        default:
            if (column > 0)
                out.push_back(',');
            appendCsvField(out, title);
            break;
        }
    }
    if (m_format == ExportFormat::Html)
        out.append("</tr>\n</thead>\n<tbody>\n");
    else
        appendRowEnd(out);
}

void ResultExporter::appendRecord(std::string& out, const TKvFindElement& record)
{
    if (m_format == ExportFormat::Efu) {
        // Everything's own columns, with raw values: an unknown or a coded value is left empty.
        const bool known = !record.StatusUnknown;
        m_cell = record.FullPath();
        if (!m_cell.starts_with('/') && !m_workingFolder.empty()) {
            const bool slash = m_workingFolder.ends_with('/');
            m_cell.insert(0, slash ? m_workingFolder : m_workingFolder + '/');
        }
        m_visible.clear();
        AppendExportText(m_visible, m_cell);
        out.push_back('"');
        for (const char c : m_visible) {
            if (c == '"')
                out.push_back('"');
            out.push_back(c);
        }
        out.append("\",");
        if (known && !record.IsDir && record.Size >= 0)
            appendNumber(out, record.Size);
        for (const TFileTime time : { record.ModifiedTime, record.CreatedTime }) {
            out.push_back(',');
            if (known && time != 0)
                appendNumber(out, time);
        }
        out.push_back(',');
        if (known)
            appendNumber(out, record.Attr());
        out.append("\r\n");
        return;
    }
    if (m_format == ExportFormat::Html)
        out.append("<tr>");
    for (int column = 0; column < kColumnCount; ++column) {
        m_cell.clear();
        appendCellText(m_cell, record, column, m_set);
        if (m_format == ExportFormat::Html) {
            out.append("<td>");
            appendField(out, m_cell, false);
            out.append("</td>");
            continue;
        }
        if (column > 0)
            out.push_back(m_format == ExportFormat::Tsv ? '\t' : ',');
        appendField(out, m_cell, column == colPreview);
    }
    if (m_format == ExportFormat::Html)
        out.append("</tr>\n");
    else
        appendRowEnd(out);
}

void ResultExporter::appendEnd(std::string& out) const
{
    if (m_format == ExportFormat::Html)
        out.append(kHtmlEnd);
}

void ResultExporter::appendField(std::string& out, std::string_view text, bool preview)
{
    m_visible.clear();
    switch (m_format) {
    case ExportFormat::Tsv:
        // A TAB or a line break in a field would make fields or rows of its own: every field is escaped.
        cli::AppendVisibleField(out, text, preview);
        return;
    case ExportFormat::Html:
        AppendExportText(m_visible, text);
        appendHtmlText(out, m_visible);
        return;
    default:
        break;
    }
    AppendExportText(m_visible, text);
    // The quote makes a spreadsheet take the field as text: "=HYPERLINK(...)" as a name is not run.
    if (m_format == ExportFormat::Excel && StartsLikeFormula(m_visible))
        m_visible.insert(m_visible.begin(), '\'');
    appendCsvField(out, m_visible);
}

void ResultExporter::appendRowEnd(std::string& out) const { out.append(m_format == ExportFormat::Tsv ? "\n" : "\r\n"); }

} // namespace kelvane
