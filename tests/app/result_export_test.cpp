#include "app/result_export.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/utf8.h"
#include "engine/date_time.h"
#include "engine/file_attribute.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "export_reader.h"
#include "time_zone_guard.h"

namespace kelvane {
namespace {

using namespace cli_test;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kSeconds = 1700000000;
constexpr std::int64_t kFileTime = kSeconds * 10000000LL + kUnixEpochAsFileTime;

class ResultExportTest : public ::testing::Test {
protected:
    void add(const std::string& folder, const std::string& name, bool isDir = false, std::int64_t size = 0,
        std::uint32_t attr = 0, const std::string& preview = {})
    {
        TKvFindElement record;
        record.SetEntry(folder, name, isDir);
        record.Nr = static_cast<std::int32_t>(m_results.Count() + 1);
        record.IsDir = isDir;
        record.Size = isDir ? -3 : size;
        record.SetAttr(attr | (isDir ? static_cast<std::uint32_t>(faDirectory) : 0u));
        record.ModifiedTime = kFileTime;
        record.CreatedTime = kFileTime + 10000000;
        record.AccessedTime = kFileTime + 20000000;
        if (!preview.empty())
            record.SetPreview(preview);
        m_results.Append(std::move(record));
    }

    std::string exported(ExportFormat format, ColumnSet set = ColumnSet::Normal, bool titleRow = true)
    {
        ResultExporter exporter(format, set, titleRow);
        std::string out;
        exporter.appendStart(out);
        for (const TKvFindElement* record : m_results.Items())
            exporter.appendRecord(out, *record);
        exporter.appendEnd(out);
        return out;
    }

    // The thirteen cells of result `index` as the table formats hold them: the grid's texts, the name without the
    // icon's blanks.
    std::vector<std::string> cells(std::size_t index) const
    {
        std::vector<std::string> row;
        for (int column = 0; column < kColumnCount; ++column)
            row.push_back(column == colName ? std::string(m_results[index].Name())
                                            : ResultCellText(m_results[index], column, ColumnSet::Normal));
        return row;
    }

    static std::vector<std::string> titles(ColumnSet set)
    {
        std::vector<std::string> row;
        for (int column = 0; column < kColumnCount; ++column)
            row.emplace_back(ColumnTitle(column, set));
        return row;
    }

    testing::TimeZoneGuard m_zone { "UTC" };
    TResultList m_results;
};

TEST_F(ResultExportTest, EveryTableFormatReadsBackAsTheGridsCells)
{
    add("/data/", "plain.txt", false, 1234567);
    add("/data/", "say \"hi\", ok.txt", false, 5);
    add("/data/", "two\nlines.txt", false, 6);
    add("/data/", "tab\there.c", false, 7, 0, "before\tafter");
    add("/data/", "photos", true);
    add("/data/", "<b>&'x.html", false, 8);

    for (const ExportFormat format :
        { ExportFormat::Csv, ExportFormat::Excel, ExportFormat::Html, ExportFormat::Tsv }) {
        SCOPED_TRACE(std::string(ExportFormatName(format)));
        const std::string bytes = exported(format);
        const ReadBack back = readBack(std::string(ExportFormatName(format)), bytes);
        ASSERT_TRUE(back.ran) << "python3 read nothing of\n" << bytes;
        ASSERT_EQ(back.rows.size(), m_results.Count() + 1) << bytes;
        EXPECT_EQ(back.rows[0], titles(ColumnSet::Normal));
        for (std::size_t i = 0; i < m_results.Count(); ++i) {
            std::vector<std::string> row = back.rows[i + 1];
            // TSV holds no TAB or line break in a field: its fields come back through the rows' escaping, and the
            // preview shows its TABs as blanks.
            if (format == ExportFormat::Tsv) {
                for (std::string& cell : row)
                    cell = unescapeField(cell);
                std::vector<std::string> expected = cells(i);
                std::replace(expected[colPreview].begin(), expected[colPreview].end(), '\t', ' ');
                EXPECT_EQ(row, expected);
            } else {
                EXPECT_EQ(row, cells(i));
            }
        }
        if (format == ExportFormat::Html) {
            EXPECT_EQ(back.tables, 1);
        }
    }
}

TEST_F(ResultExportTest, CsvIsRfc4180AndExcelAddsTheByteOrderMark)
{
    add("/data/", "say \"hi\", ok.txt", false, 5);
    add("/data/", "two\nlines", false, 6);
    const std::string csv = exported(ExportFormat::Csv);
    // Every line ends in CR LF; a quote is doubled inside a quoted field; a line break stays inside its field.
    EXPECT_TRUE(csv.starts_with("Nr,Name,Ext.,Preview,Folder,Shortcut Target,T.exists,\"Size, b\",Attrib.,"
                                "Modified Date,Creation Date,Last access Date,\"Text in file, preview\"\r\n"))
        << csv;
    EXPECT_NE(csv.find("\r\n1,\"say \"\"hi\"\", ok\",.txt,,/data/,,,5,,2023.11.14 22:13:20,2023.11.14 22:13:21,"
                       "2023.11.14 22:13:22,\r\n"),
        std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\n2,\"two\nlines\",,"), std::string::npos) << csv;
    EXPECT_TRUE(csv.ends_with(",\r\n"));

    const std::string excel = exported(ExportFormat::Excel);
    EXPECT_EQ(excel, "\xEF\xBB\xBF" + csv);
    EXPECT_EQ(exported(ExportFormat::Csv, ColumnSet::Normal, false), csv.substr(csv.find("\r\n") + 2));
}

TEST_F(ResultExportTest, ExcelGuardsEveryFieldThatWouldRunAsAFormula)
{
    struct Case {
        const char* name;
        bool guarded;
    };
    const Case cases[] = {
        { "=HYPERLINK(\"http://x\")", true },
        { "+1", true },
        { "-2", true },
        { "@SUM(A1)", true },
        { "\tlead", true },
        { "\rlead", true },
        { "a=b", false },
        { " =x", false },
        { "plain", false },
    };
    for (const Case& c : cases)
        add("/data/", c.name, true);

    const ReadBack excel = readBack("excel", exported(ExportFormat::Excel));
    const ReadBack csv = readBack("csv", exported(ExportFormat::Csv));
    ASSERT_EQ(excel.rows.size(), std::size(cases) + 1);
    ASSERT_EQ(csv.rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string name = cases[i].name;
        EXPECT_EQ(excel.rows[i + 1][colName], cases[i].guarded ? "'" + name : name);
        // Plain csv keeps the data as it is.
        EXPECT_EQ(csv.rows[i + 1][colName], name);
        EXPECT_EQ(StartsLikeFormula(name), cases[i].guarded);
    }
}

TEST_F(ResultExportTest, NameThatIsNotUtf8ShowsEscapedAndTheFileStaysUtf8)
{
    add("/data/\xFF\xFE/", "caf\xE9 \\ x.txt", false, 1);
    add("/data/", "bell\x07.txt", false, 2);
    for (const ExportFormat format :
        { ExportFormat::Csv, ExportFormat::Excel, ExportFormat::Html, ExportFormat::Efu }) {
        SCOPED_TRACE(std::string(ExportFormatName(format)));
        const std::string bytes = exported(format);
        EXPECT_TRUE(IsValidUtf8(bytes));
        const ReadBack back = readBack(std::string(ExportFormatName(format)), bytes);
        ASSERT_EQ(back.rows.size(), 3u) << bytes;
        if (format == ExportFormat::Efu) {
            EXPECT_EQ(back.rows[1][0], "/data/\\xff\\xfe/caf\\xe9 \\\\ x.txt");
            EXPECT_EQ(back.rows[2][0], "/data/bell\\x07.txt");
            continue;
        }
        // The escaping is that of the command line's rows: a backslash doubled in a field that is escaped.
        EXPECT_EQ(back.rows[1][colName], "caf\\xe9 \\\\ x");
        EXPECT_EQ(back.rows[1][colFolder], "/data/\\xff\\xfe/");
        EXPECT_EQ(back.rows[2][colName], "bell\\x07");
    }
    // TSV escapes every field, so its bytes come back whole.
    const ReadBack tsv = readBack("tsv", exported(ExportFormat::Tsv));
    ASSERT_EQ(tsv.rows.size(), 3u);
    EXPECT_EQ(unescapeField(tsv.rows[1][colName]), "caf\xE9 \\ x");
    EXPECT_EQ(unescapeField(tsv.rows[1][colFolder]), "/data/\xFF\xFE/");
}

TEST_F(ResultExportTest, EfuHasEverythingsHeaderFullPathsFileTimesAndAttributeNumbers)
{
    add("/data/", "report.pdf", false, 4096, faReadOnly);
    add("/data/", ".hidden", true, 0, faHidden);
    add("/data/", "say \"hi\".txt", false, 0, faHidden | faReadOnly);
    add("rel/", "inner.txt", false, 3);
    ResultExporter exporter(ExportFormat::Efu, ColumnSet::Normal);
    exporter.setWorkingFolder("/work/here");
    std::string bytes;
    exporter.appendStart(bytes);
    for (const TKvFindElement* record : m_results.Items())
        exporter.appendRecord(bytes, *record);
    exporter.appendEnd(bytes);

    EXPECT_TRUE(bytes.starts_with("Filename,Size,Date Modified,Date Created,Attributes\r\n")) << bytes;
    EXPECT_NE(
        bytes.find("\r\n\"/data/report.pdf\",4096,133444736000000000,133444736010000000,1\r\n"), std::string::npos)
        << bytes;
    const ReadBack back = readBack("efu", bytes);
    const std::vector<std::vector<std::string>> expected {
        { "Filename", "Size", "Date Modified", "Date Created", "Attributes" },
        { "/data/report.pdf", "4096", "133444736000000000", "133444736010000000", "1" },
        // A folder has no size of its own.
        { "/data/.hidden", "", "133444736000000000", "133444736010000000", "18" },
        { "/data/say \"hi\".txt", "0", "133444736000000000", "133444736010000000", "3" },
        { "/work/here/rel/inner.txt", "3", "133444736000000000", "133444736010000000", "0" },
    };
    EXPECT_EQ(back.rows, expected);
}

TEST_F(ResultExportTest, UnknownStatusLeavesEfuFieldsEmpty)
{
    add("/data/", "locked", true);
    m_results[0].StatusUnknown = true;
    m_results[0].ModifiedTime = 0;
    m_results[0].CreatedTime = 0;
    EXPECT_EQ(
        exported(ExportFormat::Efu), "Filename,Size,Date Modified,Date Created,Attributes\r\n\"/data/locked\",,,,\r\n");
}

TEST(ExportFormatNames, EachNameGivesItsFormatAndOthersNone)
{
    for (const ExportFormat format :
        { ExportFormat::Csv, ExportFormat::Excel, ExportFormat::Tsv, ExportFormat::Html, ExportFormat::Efu })
        EXPECT_EQ(ExportFormatNamed(ExportFormatName(format)), format);
    EXPECT_EQ(ExportFormatNamed("CSV"), std::nullopt);
    EXPECT_EQ(ExportFormatNamed("json"), std::nullopt);
    EXPECT_EQ(ExportFormatNamed(""), std::nullopt);
}

TEST(ExportFormatNames, TheFileNamesExtensionPicksItsFormat)
{
    struct Case {
        const char* file;
        ExportFormat chosen;
        ExportFormat written;
    };
    const Case cases[] = {
        { "/x/out.csv", ExportFormat::Html, ExportFormat::Csv },
        { "/x/out.csv", ExportFormat::Excel, ExportFormat::Excel },
        { "/x/out.CSV", ExportFormat::Tsv, ExportFormat::Csv },
        { "/x/out.tsv", ExportFormat::Csv, ExportFormat::Tsv },
        { "/x/out.Html", ExportFormat::Excel, ExportFormat::Html },
        { "/x/out.htm", ExportFormat::Csv, ExportFormat::Html },
        { "/x/out.efu", ExportFormat::Csv, ExportFormat::Efu },
        { "/x/out.txt", ExportFormat::Tsv, ExportFormat::Tsv },
        { "/x.csv/out", ExportFormat::Efu, ExportFormat::Efu },
        { "/x/.efu", ExportFormat::Csv, ExportFormat::Csv },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFormatForFileName(c.file, c.chosen), c.written) << c.file;
}

} // namespace
} // namespace kelvane
