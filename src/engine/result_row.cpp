#include "engine/result_row.h"

#include <charconv>

#include "engine/find_element.h"

namespace kelvane {

namespace {

struct ColumnInfo {
    std::string_view normalTitle;
    std::string_view targetTitle;
    int width;
    bool rightAligned;
};

// Rows are found by position, so their order must follow the ResultColumn values. Leaving one out
// would still compile: the array would then end in an entry with empty titles and width 0.
constexpr std::array<ColumnInfo, kColumnCount> kColumns { {
    { "Nr", "Nr", 31, false },
    { "Name", "Name", 170, false },
    { "Ext.", "Ext.", 35, false },
    { "Preview", "Preview", 0, false },
    { "Folder", "Folder", 233, false },
    { "Shortcut Target", "Shortcut Target", 233, false },
    { "T.exists", "T.exists", 38, false },
    { "Size, b", "Target size, b", 76, true },
    { "Attrib.", "Sh. Attr.", 50, true },
    { "Modified Date", "Sh. Modified", 122, false },
    { "Creation Date", "Sh. Creation", 122, false },
    { "Last access Date", "Sh. Last access", 122, false },
    { "Text in file, preview", "Text in file, preview", 250, false },
} };

// Guards the casts to std::size_t below: a negative column would become a huge index, and
// operator[] does not check it.
bool validColumn(int column) { return column >= 0 && column < kColumnCount; }

void appendGrouped(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    const std::size_t sign = (!text.empty() && text.front() == '-') ? 1 : 0;
    const std::string_view body = text.substr(sign);
    // Built in place and appended at once, as a row asks for one per entry.
    char grouped[32];
    std::size_t length = 0;
    if (sign != 0)
        grouped[length++] = '-';
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i != 0 && (body.size() - i) % 3 == 0)
            grouped[length++] = ' ';
        grouped[length++] = body[i];
    }
    out.append(grouped, length);
}

void appendSizeText(std::string& out, std::int64_t size, ColumnSet set)
{
    // Tested before the set, so a folder reads the same in both sets.
    if (size == scFolder) {
        out.append("<Dir>");
        return;
    }
    if (set == ColumnSet::Target) {
        if (size == scInternetShortcut || size == scTargetEmpty || size == scTargetMissing)
            return;
        if (size == scNotShortcut) {
            out.append("--");
            return;
        }
    }
    appendGrouped(out, size);
}

} // namespace

// The view refers to a string literal, so it stays valid as long as the program runs.
std::string_view ColumnTitle(int column, ColumnSet set)
{
    if (!validColumn(column))
        return {};
    const ColumnInfo& info = kColumns[static_cast<std::size_t>(column)];
    return set == ColumnSet::Target ? info.targetTitle : info.normalTitle;
}

int DesignedColumnWidth(int column)
{
    return validColumn(column) ? kColumns[static_cast<std::size_t>(column)].width : 0;
}

bool ColumnRightAligned(int column)
{
    return validColumn(column) && kColumns[static_cast<std::size_t>(column)].rightAligned;
}

std::string GroupedNumber(std::int64_t value)
{
    std::string out;
    appendGrouped(out, value);
    return out;
}

std::string SizeText(std::int64_t size, ColumnSet set)
{
    std::string out;
    appendSizeText(out, size, set);
    return out;
}

std::string AttrLetters(std::uint32_t attr)
{
    std::string text;
    if (attr & faDirectory)
        text.push_back('D');
    if (attr & faHidden)
        text.push_back('H');
    if (attr & faReadOnly)
        text.push_back('R');
    if (attr & faSysFile)
        text.push_back('S');
    if (attr & faArchive)
        text.push_back('A');
    if (attr & faInArchive)
        text.push_back('Z');
    return text;
}

void AppendResultCell(std::string& out, const TKvFindElement& record, int column, ColumnSet set)
{
    switch (column) {
    case colNr: {
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, record.Nr);
        out.append(digits, result.ptr);
        break;
    }
    case colName:
        out.append("      ");
        out.append(record.Name());
        break;
    case colExt:
        out.append(record.Ext());
        break;
    case colFolder:
        out.append(record.Folder());
        break;
    case colTarget:
        out.append(record.Target());
        break;
    case colTargetExists:
        out.append(record.TargetExists());
        break;
    case colSize:
        // The size codes ("<Dir>" for a folder) come from the entry's kind, not from its status; a file whose
        // status could not be read shows no size.
        if (!record.StatusUnknown || record.Size < 0)
            appendSizeText(out, record.Size, set);
        break;
    case colAttr:
        out.append(record.AttrText());
        break;
    case colModified:
        if (!record.StatusUnknown)
            AppendGridFileTime(out, record.ModifiedTime);
        break;
    case colCreated:
        if (!record.StatusUnknown)
            AppendGridFileTime(out, record.CreatedTime);
        break;
    case colAccessed:
        if (!record.StatusUnknown)
            AppendGridFileTime(out, record.AccessedTime);
        break;
    case colPreview:
        out.append(record.Preview());
        break;
    default:
        break;
    }
}

std::string ResultCellText(const TKvFindElement& record, int column, ColumnSet set)
{
    std::string out;
    AppendResultCell(out, record, column, set);
    return out;
}

std::array<std::string, kColumnCount> FillResultRow(const TKvFindElement& record, ColumnSet set)
{
    std::array<std::string, kColumnCount> cells;
    for (int column = 0; column < kColumnCount; ++column) {
        if (column != colPreviewHidden)
            AppendResultCell(cells[static_cast<std::size_t>(column)], record, column, set);
    }
    return cells;
}

} // namespace kelvane
