#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_program.h"
#include "cli_runs.h"
#include "export_reader.h"
#include "program_output.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the front end in a child that may write at most `maxBytes` to any file: a write past it fails with EFBIG,
// as on a full disk.
ChildResult runCliWithFileLimit(const std::vector<std::string>& args, rlim_t maxBytes)
{
    return ::kelvane::testing::RunCaptured(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit { maxBytes, maxBytes };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<std::string> storage { "kelvane" };
            storage.insert(storage.end(), args.begin(), args.end());
            return runCommandLine(std::move(storage));
        },
        600);
}

TEST(CliExport, EachFormatListsTheResultsOnStandardOutput)
{
    const TempTree tree { FileItem("b.txt", 2), FileItem("a,1.txt", 1), FolderItem("sub/") };
    for (const char* format : { "csv", "excel", "tsv", "html", "efu" }) {
        SCOPED_TRACE(format);
        const ChildResult run = runCli({ "-q", "--base", tree.root(), "--format", format });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ReadBack back = readBack(format, run.out);
        ASSERT_EQ(back.rows.size(), 4u) << run.out;
        const bool efu = std::string(format) == "efu";
        // The walk lists a folder's entries in name order.
        const std::vector<std::string> names { "a,1", "b", "sub" };
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (efu) {
                EXPECT_EQ(back.rows[i + 1][0], tree.root() + "/" + names[i] + (i < 2 ? ".txt" : ""));
            } else {
                ASSERT_EQ(back.rows[i + 1].size(), 13u);
                EXPECT_EQ(back.rows[i + 1][1], names[i]);
                EXPECT_EQ(back.rows[i + 1][0], std::to_string(i + 1));
            }
        }
    }
}

// The formats come out as the walk finds the results, the title row first: a signal sent once the first row has
// arrived stops a walk of a hundred thousand entries early, and the document is still ended as its format wants.
TEST(CliExport, ExportsStreamAndAStoppedSearchStillEndsItsDocument)
{
    TempTree tree { TempTree::InMemory {} };
    std::vector<TempTree::ChainEntry> entries;
    for (int i = 0; i < 250; ++i)
        entries.push_back({ "file-" + std::to_string(i) + ".txt", "" });
    for (int i = 0; i < 400; ++i)
        tree.addChain("", { "folder-" + std::to_string(i) }, { { 1, entries } });

    Program program({ KELVANE_CLI_BINARY, "-q", "--base", tree.root(), "--format", "html" });
    ASSERT_TRUE(program.started());
    std::string out;
    // The document's start and its title row, then a first result.
    while (out.find("<tr><td>") == std::string::npos) {
        const std::string line = program.readLine();
        ASSERT_FALSE(line.empty()) << out;
        out += line;
    }
    EXPECT_NE(out.find("<th>Nr</th>"), std::string::npos);
    program.signal(SIGINT);
    out += program.readAll();
    ASSERT_TRUE(program.wait());
    EXPECT_EQ(program.exitCode, 130);
    EXPECT_TRUE(out.ends_with("</tbody>\n</table>\n</body>\n</html>\n"));
    const ReadBack back = readBack("html", out);
    EXPECT_EQ(back.tables, 1);
    ASSERT_GT(back.rows.size(), 1u);
    EXPECT_LT(back.rows.size(), 400u * 251u / 2) << "the walk was stopped before its end";
    for (std::size_t i = 1; i < back.rows.size(); ++i)
        ASSERT_EQ(back.rows[i][0], std::to_string(i)) << "every row whole, in order";
}

TEST(CliExport, SortedExportWritesTheTitleRowFirstAndTheOrderAsked)
{
    const TempTree tree { FileItem("small", 1), FileItem("large", 300), FileItem("middle", 20) };
    const ChildResult run = runCli({ "-q", "--base", tree.root(), "--format", "csv", "--sort", "7" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadBack back = readBack("csv", run.out);
    ASSERT_EQ(back.rows.size(), 4u) << run.out;
    EXPECT_EQ(back.rows[0][7], "Size, b");
    EXPECT_EQ(back.rows[1][1], "large");
    EXPECT_EQ(back.rows[2][1], "middle");
    EXPECT_EQ(back.rows[3][1], "small");
}

TEST(CliExport, FormatIsRefusedWithAnotherOutputOrAnUnknownName)
{
    const TempTree tree { FileItem("a") };
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             { "--format", "csv", "--json" },
             { "--format", "efu", "--paths" },
             { "-0", "--format", "tsv" },
             { "--format", "xml" },
             { "--format", "csv", "--format", "tsv" },
             { "--output=" },
         }) {
        std::vector<std::string> all { "--base", tree.root() };
        all.insert(all.end(), args.begin(), args.end());
        const ChildResult run = runCli(all);
        EXPECT_EQ(run.exitCode, 2) << args[0] << " " << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(CliExport, OutputReplacesTheFileOnlyOnceItIsWhole)
{
    const TempTree tree { FileItem("one.txt", 1), FileItem("two.txt", 2) };
    const TempTree out { ContentItem("results.csv", "old content\n") };
    const std::string target = out.path("results.csv");
    ::chmod(target.c_str(), 0640);

    const ChildResult run = runCli({ "-q", "--base", tree.root(), "--format", "csv", "--output", target });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.empty()) << "nothing on standard output";
    const ReadBack back = readBack("csv", fileBytes(target));
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.rows[2][1], "two");
    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
    EXPECT_EQ(folderNames(out.root()), std::vector<std::string> { "results.csv" });

    // The other modes write there too.
    const ChildResult json = runCli({ "-q", "--base", tree.root(), "--json", "--output", target });
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(splitLines(fileBytes(target)).size(), 2u);
}

TEST(CliExport, FailedOutputLeavesNoPartialFile)
{
    TempTree tree;
    for (int i = 0; i < 200; ++i)
        tree.add(FileItem("file-with-a-long-name-" + std::to_string(i) + ".txt", 1));
    const TempTree out { ContentItem("keep.html", "the old export\n") };
    const std::string target = out.path("keep.html");

    // A write that fails (the file may not grow past 4 KB): the old file stays, no temporary one is left.
    const ChildResult full
        = runCliWithFileLimit({ "-q", "--base", tree.root(), "--format", "html", "--output", target }, 4096);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("write error"), std::string::npos) << full.err;
    EXPECT_EQ(fileBytes(target), "the old export\n");
    EXPECT_EQ(folderNames(out.root()), std::vector<std::string> { "keep.html" });

    // A search that fails (an invalid mask).
    const ChildResult refused
        = runCli({ "-q", "--base", tree.root(), "--masks", "[", "--format", "csv", "--output", target });
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_EQ(fileBytes(target), "the old export\n");
    EXPECT_EQ(folderNames(out.root()), std::vector<std::string> { "keep.html" });

    // A folder that takes no file: said before the search, nothing made.
    const std::string missing = out.path("no-such-folder/results.csv");
    const ChildResult nowhere = runCli({ "-q", "--base", tree.root(), "--format", "csv", "--output", missing });
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.err.find("No such file or directory"), std::string::npos) << nowhere.err;
    EXPECT_TRUE(nowhere.out.empty());
    EXPECT_EQ(folderNames(out.root()), std::vector<std::string> { "keep.html" });

    // A folder named as the output is not replaced.
    const ChildResult folder = runCli({ "-q", "--base", tree.root(), "--format", "csv", "--output", tree.root() });
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_directory(tree.root()));
}

TEST(CliExport, NameThatIsNotUtf8KeepsItsBytesInPathListsAndShowsEscapedInFormats)
{
    const TempTree tree { FileItem("caf\xE9.txt", 1) };
    const ChildResult csv = runCli({ "-q", "--base", tree.root(), "--format", "csv" });
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const ReadBack back = readBack("csv", csv.out);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[1][1], "caf\\xe9");
    const ChildResult print0 = runCli({ "-q", "--base", tree.root(), "-0" });
    EXPECT_EQ(print0.out, tree.root() + "/caf\xE9.txt" + std::string(1, '\0'));
}

// A spreadsheet opens the files as a user would (LibreOffice's default CSV import) and saves them again as quoted
// TAB-separated text: every field comes back whole, a title row, commas, quotes, line breaks, TAB and non-ASCII
// names included. In csv a field that looks like a formula becomes one (the reason for excel); in excel it stays
// the text that was written, and the byte-order mark is not part of the first title. Only where LibreOffice is
// installed (not on CI).
TEST(CliExport, ASpreadsheetOpensCsvAndExcelWithEveryFieldWhole)
{
    const std::string soffice = testing::FindProgram("soffice");
    if (soffice.empty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const TempTree tree { FileItem("comma, \"quoted\".txt", 1), FileItem("new\nline.txt", 2),
        FileItem("tab\there.txt", 3), FileItem("\xC3\xBCmlaut stra\xC3\x9F" "e.dat", 4), FileItem("=1+2.txt", 5),
        FileItem("@sum.txt", 6), FileItem("plain", 1234567) };
    const TempTree work;
    std::vector<std::string> convert { soffice, "-env:UserInstallation=file://" + work.path("profile"), "--headless",
        "--infilter=CSV:44,34,76,1", "--convert-to", "csv:Text - txt - csv (StarCalc):9,34,76,1", "--outdir",
        work.path("saved") };
    std::map<std::string, ReadBack> written;
    for (const char* format : { "csv", "excel" }) {
        const std::string file = work.path(std::string(format) + ".csv");
        const ChildResult run = runCli({ "-q", "--base", tree.root(), "--format", format, "--output", file });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        written[format] = readBack(format, fileBytes(file));
        ASSERT_EQ(written[format].rows.size(), 8u);
        convert.push_back(file);
    }
    runProgram(convert);
    for (const char* format : { "csv", "excel" }) {
        SCOPED_TRACE(format);
        const ReadBack& ours = written[format];
        const ReadBack sheet = readBack("quoted-tsv", fileBytes(work.path("saved/" + std::string(format) + ".csv")));
        ASSERT_EQ(sheet.rows.size(), ours.rows.size()) << "LibreOffice did not save the file";
        EXPECT_EQ(sheet.rows[0][0], "Nr");
        int formulas = 0;
        for (std::size_t row = 0; row < ours.rows.size(); ++row) {
            ASSERT_EQ(sheet.rows[row].size(), 13u);
            for (std::size_t column = 0; column < 13; ++column) {
                const std::string& cell = ours.rows[row][column];
                if (std::string(format) == "csv" && cell.starts_with("=")) {
                    EXPECT_NE(sheet.rows[row][column], cell);
                    ++formulas;
                    continue;
                }
                EXPECT_EQ(sheet.rows[row][column], cell) << "row " << row << ", column " << column;
            }
        }
        if (std::string(format) == "csv") {
            EXPECT_EQ(formulas, 1) << "the name \"=1+2\" was taken as a formula";
        }
    }
    const auto hasRowNamed = [](const ReadBack& back, const std::string& name) {
        return std::any_of(back.rows.begin(), back.rows.end(), [&](const auto& row) { return row[1] == name; });
    };
    EXPECT_TRUE(hasRowNamed(written["excel"], "'=1+2"));
    EXPECT_TRUE(hasRowNamed(written["excel"], "new\nline"));
    EXPECT_TRUE(hasRowNamed(written["excel"], "tab\there"));
}

} // namespace
} // namespace kelvane
