#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/result_row.h"

namespace kelvane {

class TKvFindElement;

/// The file formats the results can be exported in.
enum class ExportFormat {
    /// Comma-separated values (RFC 4180): a title row, CR LF line ends, fields quoted where needed.
    Csv,
    /// The same, for spreadsheets: a UTF-8 byte-order mark, and fields that would run as formulas guarded.
    Excel,
    /// Tab-separated values: a title row, LF line ends, fields escaped as the command line's rows escape them.
    Tsv,
    /// One HTML table with a title row.
    Html,
    /// The file list of the Everything search tool: full paths, sizes, FILETIME dates and Windows attributes.
    Efu,
};

/// The format named `name` ("csv", "excel", "tsv", "html", "efu"), or none.
std::optional<ExportFormat> ExportFormatNamed(std::string_view name);

/// The name of `format`, as ExportFormatNamed takes it.
std::string_view ExportFormatName(ExportFormat format);

/// The usual file name extension of `format`, with its dot (".csv" for csv and excel).
std::string_view ExportFormatExtension(ExportFormat format);

/// The format a file named `fileName` is written in when `chosen` was picked for it: the format its extension names
/// (".tsv", ".html" or ".htm", ".efu", ".csv" for csv unless `chosen` is excel, in any letter case), else `chosen`.
ExportFormat ExportFormatForFileName(std::string_view fileName, ExportFormat chosen);

/// Writes results in one export format, record by record, so that a long list can be written as it is found.
/// The table formats (csv, excel, tsv, html) hold the grid's thirteen columns in their order, with the titles of
/// the column set given and the cells' texts as the grid shows them, the name without the blanks the grid draws
/// its icon over. A text that is not valid UTF-8, or that holds control characters other than TAB, LF and CR, is
/// written escaped (`\\`, `\t`, `\n`, `\r`, and `\xhh` for each control character and each byte that is not UTF-8):
/// the file stays valid UTF-8, and such a name shows where its bytes differ. Paths that keep their bytes are the
/// business of the path lists, not of these formats.
class ResultExporter {
public:
    /// `titleRow` false leaves the title row of csv, excel and tsv out; html and efu always have theirs.
    ResultExporter(ExportFormat format, ColumnSet set, bool titleRow = true);

    ExportFormat format() const { return m_format; }

    /// The folder that relative result paths start from (the working folder of the search), so that efu's
    /// paths are full paths; without one they stay as the records have them.
    void setWorkingFolder(std::string folder) { m_workingFolder = std::move(folder); }

    /// What comes before the first record: the byte-order mark, the title row, the start of the document.
    void appendStart(std::string& out) const;
    /// One record's row.
    void appendRecord(std::string& out, const TKvFindElement& record);
    /// What comes after the last record (the end of the html document; nothing for the others).
    void appendEnd(std::string& out) const;

private:
    void appendField(std::string& out, std::string_view text, bool preview);
    void appendRowEnd(std::string& out) const;

    ExportFormat m_format;
    ColumnSet m_set;
    bool m_titleRow;
    std::string m_workingFolder;
    std::string m_cell;
    std::string m_visible;
};

/// True when a spreadsheet would take `field` as a formula: it starts with "=", "+", "-", "@", TAB or CR.
bool StartsLikeFormula(std::string_view field);

/// Appends `text` as it is when it is valid UTF-8 without control characters other than TAB, LF and CR; escaped
/// as described for ResultExporter otherwise (the preview's TAB, LF and CR as blanks with `preview`).
void AppendExportText(std::string& out, std::string_view text, bool preview = false);

} // namespace kelvane
