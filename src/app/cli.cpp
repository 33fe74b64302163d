#include "app/cli.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kv_error.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/result_sort.h"
#include "engine/search_request.h"

namespace kelvane {

namespace {

constexpr std::string_view kUsage
    = "Usage: kelvane-cli --base DIR [--masks TEXT] [--no-subfolders] [--no-files] [--no-folders]\n"
      "                  [--text TEXT [--case-sensitive] [--try-utf8]]\n"
      "                  [--size RANGE] [--created RANGE] [--modified RANGE] [--accessed RANGE]\n"
      "                  [--attributes any:LETTERS|only:LETTERS] [--target [--exclude-dir-targets]]\n"
      "                  [--sort COLUMNS]\n"
      "       kelvane --cli (the same arguments)\n"
      "Lists the entries under DIR whose names match the ';'-separated masks (case is ignored),\n"
      "one TAB-separated line per result, the title row first.\n"
      "With --text only files that hold TEXT are listed (letter case is ignored unless --case-sensitive;\n"
      "--try-utf8 converts every file that is not UTF-8 to UTF-8 first), and each line ends with the text\n"
      "around the first hit, its tabs and line breaks shown as blanks.\n"
      "Filters, as in the Filter window (a folder's size counts as -3, so it passes only '<='):\n"
      "  --size 'between A B UNIT' | '>= A UNIT' | '<= A UNIT'    A, B whole numbers; UNIT byte, Mb or Gb\n"
      "  --created, --modified, --accessed 'between BOUND BOUND' | '>= BOUND' | '<= BOUND'\n"
      "      BOUND: YYYY-MM-DD or NULL, then optionally HH:MM:SS, HH:MM:SS.mmm or NULL (local time; a NULL\n"
      "      part makes the bound later than every date)\n"
      "  --attributes any:LETTERS | only:LETTERS    LETTERS among H (hidden), R (read-only), S (system), A\n"
      "      any: an entry with a listed attribute passes, one with only unlisted attributes fails;\n"
      "      only: an entry with an unlisted attribute fails\n"
      "--target describes shortcuts (.lnk, .url, .desktop) by their targets: the Target and T.exists columns\n"
      "replace Folder ('t': the target exists, 'false': it does not, '--': no shortcut), and Size is the\n"
      "target's; --exclude-dir-targets leaves out shortcuts whose target is an existing folder.\n"
      "--sort COLUMNS: comma-separated column numbers (0 Nr, 1 Name, 2 Ext., 4 Folder, 5 Target, 6 T.exists,\n"
      "7 Size, 8 Attrib., 9 Modified, 10 Created, 11 Last access, 12 preview), each a click on that title\n"
      "after the search: the first click on a column sorts descending, the next one ascending (--sort 0\n"
      "reverses the search order, --sort 7,7 lists the smallest first).\n";

struct Options {
    TSearchRequest request;
    bool baseGiven = false;
    /// Title clicks after the search, in order.
    std::vector<int> sortClicks;
};

// "7" or "9,7,7": the columns, each sortable; an error text otherwise.
std::string parseSortColumns(std::string_view text, std::vector<int>& columns)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        int column = -1;
        const auto [next, error] = std::from_chars(item.data(), item.data() + item.size(), column);
        if (item.empty() || error != std::errc() || next != item.data() + item.size() || !SortableColumn(column))
            return "'" + std::string(item) + "' is no column to sort by (0 to 12, but not 3)";
        columns.push_back(column);
        start = end + 1;
    }
    return {};
}

// Returns an error text, or empty when the arguments are fine.
std::string parseArguments(int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& target) -> bool {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--cli") {
            continue;
        } else if (arg == "--base") {
            if (!value(options.request.BaseFolder))
                return "--base needs a folder";
            options.baseGiven = true;
        } else if (arg == "--masks") {
            if (!value(options.request.MaskText))
                return "--masks needs a text";
        } else if (arg == "--no-subfolders") {
            options.request.Subfolders = false;
        } else if (arg == "--no-files") {
            options.request.Files = false;
        } else if (arg == "--no-folders") {
            options.request.Folders = false;
        } else if (arg == "--text") {
            if (!value(options.request.TextToFind))
                return "--text needs a text";
            options.request.TextSearch = true;
        } else if (arg == "--case-sensitive") {
            options.request.CaseSensitive = true;
        } else if (arg == "--try-utf8") {
            options.request.TryUtf8 = true;
        } else if (arg == "--sort") {
            std::string text;
            if (!value(text))
                return "--sort needs a list of columns";
            const std::string reason = parseSortColumns(text, options.sortClicks);
            if (!reason.empty())
                return "--sort '" + text + "': " + reason;
        } else if (arg == "--target") {
            options.request.TargetMode = true;
        } else if (arg == "--exclude-dir-targets") {
            options.request.ExcludeExistingDirTargets = true;
        } else if (arg == "--size" || arg == "--created" || arg == "--modified" || arg == "--accessed"
            || arg == "--attributes") {
            std::string text;
            if (!value(text))
                return std::string(arg) + " needs a value";
            std::string reason;
            TResultFilters& filters = options.request.Filters;
            bool parsed = false;
            if (arg == "--size") {
                const auto filter = ParseSizeFilter(text, reason);
                if ((parsed = filter.has_value()))
                    filters.Size = *filter;
            } else if (arg == "--attributes") {
                const auto filter = ParseAttributeFilter(text, reason);
                if ((parsed = filter.has_value()))
                    filters.Attributes = *filter;
            } else {
                const auto filter = ParseTimeFilter(text, reason);
                TTimeFilter& target = arg == "--created" ? filters.Created
                    : arg == "--modified"                 ? filters.Modified
                                                          : filters.Accessed;
                if ((parsed = filter.has_value()))
                    target = *filter;
            }
            if (!parsed)
                return std::string(arg) + " '" + text + "': " + reason;
        } else {
            return "unknown argument: " + std::string(arg);
        }
    }
    if (!options.baseGiven)
        return "--base is required";
    return {};
}

// The columns a search shows: number, name, extension, folder, size, attributes and the three times; a text
// search adds the preview as the last one.
constexpr int kShownColumns[] = { colNr, colName, colExt, colFolder, colSize, colAttr, colModified, colCreated, colAccessed };
// In 'View target' mode the target and whether it exists stand where the folder stood, as in the window.
constexpr int kTargetColumns[]
    = { colNr, colName, colExt, colTarget, colTargetExists, colSize, colAttr, colModified, colCreated, colAccessed };

/// How the rows are written: which columns, with which titles, and whether the preview ends each line.
struct RowShape {
    std::span<const int> columns;
    ColumnSet set = ColumnSet::Normal;
    bool withPreview = false;
    /// The column whose title carries the sort arrow, and the arrow.
    int sortedColumn = colNr;
    std::string_view arrow = kAscendingArrow;
};

class Output {
public:
    ~Output() { flush(); }
    std::string& buffer() { return m_buffer; }
    void lineDone()
    {
        if (m_buffer.size() >= (1u << 20))
            flush();
    }
    void flush()
    {
        if (!m_buffer.empty())
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout);
        m_buffer.clear();
    }

private:
    std::string m_buffer;
};

// Each shown column ends with a TAB, except a shown preview column, which is the rightmost one.
void appendTitleRow(std::string& out, const RowShape& shape)
{
    for (int column : shape.columns) {
        out.append(ColumnTitle(column, shape.set));
        if (column == shape.sortedColumn)
            out.append(shape.arrow);
        out.push_back('\t');
    }
    if (shape.withPreview) {
        out.append(ColumnTitle(colPreview, shape.set));
        if (shape.sortedColumn == colPreview)
            out.append(shape.arrow);
    }
    out.push_back('\n');
}

void appendResultLine(std::string& out, const TKvFindElement& record, const RowShape& shape)
{
    for (int column : shape.columns) {
        AppendResultCell(out, record, column, shape.set);
        out.push_back('\t');
    }
    if (shape.withPreview) {
        // The preview is the file's own text; its tabs and line breaks would break the line into fields and rows.
        const std::size_t start = out.size();
        AppendResultCell(out, record, colPreview, shape.set);
        for (std::size_t i = start; i < out.size(); ++i) {
            if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r')
                out[i] = ' ';
        }
    }
    out.push_back('\n');
}

} // namespace

int RunCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return 0;
        }
    }
    // The system code page follows the locale's codeset, as in the window.
    std::setlocale(LC_CTYPE, "");

    Options options;
    const std::string error = parseArguments(argc, argv, options);
    if (!error.empty()) {
        std::fprintf(stderr, "kelvane: %s\n%.*s", error.c_str(), static_cast<int>(kUsage.size()), kUsage.data());
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    TSearchRequest& request = options.request;
    const TSearchAdjustments adjustments = PrepareSearch(request);
    if (adjustments.TextTooLong)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(kTextTooLongMessage.size()), kTextTooLongMessage.data());

    TKvFileSearcher searcher;
    try {
        searcher.RunWalk(request);
    } catch (const TKvError& e) {
        std::fprintf(stderr, "Error: %s. %s\n", e.TypeName().c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 2;
    }

    Output output;
    RowShape shape;
    shape.columns = request.TargetMode ? std::span<const int>(kTargetColumns) : std::span<const int>(kShownColumns);
    shape.set = request.TargetMode ? ColumnSet::Target : ColumnSet::Normal;
    shape.withPreview = request.TextSearch;
    // Each --sort column is a click on its title, as in the window; the search leaves the list in ascending
    // order of number, and a list of fewer than two results is not sorted.
    TSortState sortState { .FLastSortCol = colNr, .FLastSortDir = kSortAscending };
    for (const int column : options.sortClicks) {
        if (searcher.ResultCount() < 2)
            break;
        const int direction = sortState.NextSortDirection(column);
        SortResults(searcher.Results(), column, direction);
        shape.sortedColumn = column;
        shape.arrow = direction == kSortAscending ? kAscendingArrow : kDescendingArrow;
    }
    appendTitleRow(output.buffer(), shape);
    const TResultList& results = searcher.Results();
    for (std::size_t i = 0; i < results.Count(); ++i) {
        appendResultLine(output.buffer(), results[i], shape);
        output.lineDone();
    }
    output.flush();
    std::fflush(stdout);

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const long long ms = elapsed.count();
    std::fprintf(stderr, "   %zu - found\nTime: %lld:%lld:%lld (m.s.ms)\n", results.Count(), ms / 60000 % 60,
        ms / 1000 % 60, ms % 1000);
    return 0;
}

} // namespace kelvane
