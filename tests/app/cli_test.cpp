#include "app/cli.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cli_runs.h"
#include "lnk_writer.h"
#include "target_cases.h"
#include "request_cases.h"
#include "content/text_in_file.h"
#include "content/upper_case.h"
#include "content/utf8.h"
#include "places/special_folders.h"
#include "temp_tree.h"
#include "tree_items.h"

extern char** environ;

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ChildResult;
using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;
using testing::WithTimes;

TEST(CommandLine, TitleRowAndOneTabSeparatedLinePerResult)
{
    constexpr std::int64_t winter = 1610712000; // 2021-01-15 12:00:00 UTC
    constexpr std::int64_t summer = 1626350400; // 2021-07-15 12:00:00 UTC
    TempTree tree { WithTimes(FileItem("a.txt", 1234), winter, summer), WithTimes(FileItem("sub/b.TXT", 1234567), summer, winter),
        FolderItem("dir.txt"), FileItem("c.doc"), FileItem(".hidden.txt") };

    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*.txt" });
    ASSERT_EQ(run.signal, 0);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ResultLine> results = parseOutput(run.out);
    ASSERT_EQ(results.size(), 4u) << run.out;
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].nr, std::to_string(i + 1));
    EXPECT_EQ(relativePaths(results, tree.root()), (std::set<std::string> { "a.txt", "sub/b.TXT", "dir.txt", ".hidden.txt" }));
    // Entries of the base folder come before those of its subfolder.
    EXPECT_EQ(results.back().path(), tree.path("sub/b.TXT"));

    for (const ResultLine& line : results) {
        SCOPED_TRACE(line.path());
        EXPECT_EQ(line.created.size(), 19u);
        if (line.name == "a") {
            EXPECT_EQ(line.ext, ".txt");
            EXPECT_EQ(line.folder, tree.root() + "/");
            EXPECT_EQ(line.size, "1 234");
            EXPECT_EQ(line.attr, "");
            EXPECT_EQ(line.modified, "2021.01.15 12:00:00");
            EXPECT_EQ(line.accessed, "2021.07.15 12:00:00");
        } else if (line.name == "b") {
            EXPECT_EQ(line.ext, ".TXT");
            EXPECT_EQ(line.folder, tree.root() + "/sub/");
            EXPECT_EQ(line.size, "1 234 567");
            EXPECT_EQ(line.modified, "2021.07.15 12:00:00");
            EXPECT_EQ(line.accessed, "2021.01.15 12:00:00");
        } else if (line.name == "dir.txt") {
            EXPECT_EQ(line.ext, "");
            EXPECT_EQ(line.size, "<Dir>");
            EXPECT_EQ(line.attr, "D");
        } else {
            EXPECT_EQ(line.name, ".hidden");
            EXPECT_EQ(line.ext, ".txt");
            EXPECT_EQ(line.attr, "H");
        }
    }
    EXPECT_EQ(run.err.rfind("   4 - found\nTime: ", 0), 0u) << run.err;
}

// Rows written as they come go out batch after batch, each let go once written: many batches give the very rows
// the results sorted back into the order found give, numbered on without a gap, and a limit cuts them exactly.
TEST(CommandLine, StreamedRowsAreTheRowsOfTheWholeList)
{
    TempTree tree;
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 150; ++file)
            tree.add(FileItem("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", file));
    }
    const ChildResult streamed = runCli({ "--cli", "--base", tree.root(), "--masks", "*.txt" });
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    // Two clicks on the number's title: descending, then ascending again, the order found.
    const ChildResult kept = runCli({ "--cli", "--base", tree.root(), "--masks", "*.txt", "--sort", "0,0" });
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const std::vector<ResultLine> rows = parseOutput(streamed.out);
    ASSERT_EQ(rows.size(), 3000u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].nr, std::to_string(i + 1));
    // Only the title row differs: the sorted one carries the arrow.
    const std::vector<std::string> lines = splitLines(streamed.out);
    const std::vector<std::string> sortedLines = splitLines(kept.out);
    ASSERT_EQ(sortedLines.size(), lines.size());
    EXPECT_TRUE(std::equal(lines.begin() + 1, lines.end(), sortedLines.begin() + 1));

    for (const std::size_t limit : { 1u, 39u, 40u, 2500u }) {
        const ChildResult cut = runCli(
            { "--cli", "--base", tree.root(), "--masks", "*.txt", "--max-results", std::to_string(limit) });
        ASSERT_EQ(cut.exitCode, 0) << cut.err;
        const std::vector<std::string> first = splitLines(cut.out);
        ASSERT_EQ(first.size(), limit + 1);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), lines.begin())) << limit;
    }
}

TEST(CommandLine, NoResultPrintsTheTitleRowOnly)
{
    TempTree tree { FileItem("a.txt") };
    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*.none" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kTitleRow);
    EXPECT_NE(run.err.find("   0 - found"), std::string::npos) << run.err;

    // A base that does not exist is an error, not a search without results.
    const ChildResult missing = runCli({ "--cli", "--base", tree.path("missing") });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "kelvane: " + tree.path("missing") + ": No such file or directory\n");
}

TEST(CommandLine, BadArgumentsAndInvalidMasksExitWithTwo)
{
    TempTree tree { FileItem("a.txt") };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        { { "--cli", "--base", tree.root(), "--base", tree.root() }, "the base folder is given twice" },
        { { "--cli", "--masks", "--no-files" }, "--masks needs a text, not the option --no-files" },
        { { "--cli", "--base" }, "--base needs a folder" },
        { { "--cli", "--base", tree.root(), "--masks" }, "--masks needs a text" },
        { { "--cli", "--base", tree.root(), "--bogus" }, "unknown argument: --bogus" },
        // A folder as an argument of its own is the base: with --base too, the base is given twice.
        { { "--cli", "--base", tree.root(), "extra" }, "the base folder is given twice" },
        { { "--cli", "--base", tree.root(), "--masks", "[abc" },
            "Error: EMaskError. The char set in mask \"[ABC\" is not valid!\n" },
        { { "--cli", "--base", tree.root(), "--masks", "*.txt;x[]" },
            "Error: EMaskError. The char set in mask \"X[]\" is not valid!\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing on standard output";
    }
    const ChildResult help = runCli({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n", 0), 0u) << help.out;
}

TEST(CommandLine, SwitchesForSubfoldersFilesAndFolders)
{
    TempTree tree { FileItem("a.txt"), FolderItem("d.txt"), FileItem("d.txt/b.txt"), FileItem("sub/c.txt"), FileItem("e.doc") };
    struct Case {
        std::vector<std::string> switches;
        std::set<std::string> found;
    };
    const Case cases[] = {
        { {}, { "a.txt", "d.txt", "d.txt/b.txt", "sub/c.txt" } },
        { { "--no-subfolders" }, { "a.txt", "d.txt" } },
        { { "--no-files" }, { "d.txt" } },
        { { "--no-folders" }, { "a.txt", "d.txt/b.txt", "sub/c.txt" } },
        { { "--no-subfolders", "--no-folders" }, { "a.txt" } },
        // Neither files nor folders would find nothing: files are listed.
        { { "--no-files", "--no-folders" }, { "a.txt", "d.txt/b.txt", "sub/c.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.switches));
        std::vector<std::string> args { "--cli", "--base", tree.root(), "--masks", "*.txt" };
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(relativePaths(parseOutput(run.out), tree.root()), c.found);
    }
}

TEST(CommandLine, BaseNamingAFileSearchesForThatFile)
{
    TempTree tree { FileItem("docs/report.txt", 3), FileItem("docs/other.txt"), FileItem("docs/old/report.txt") };
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> found;
        int exitCode = 0;
    };
    const Case cases[] = {
        { { "--cli", "--base", tree.path("docs/report.txt"), "--no-subfolders" }, { "docs/report.txt" } },
        // The file's name becomes the mask for the whole walk from its folder.
        { { "--cli", "--base", tree.path("docs/report.txt") }, { "docs/report.txt", "docs/old/report.txt" } },
        { { "--cli", "--base", "  " + tree.path("docs/report.txt") + " ", "--no-subfolders" }, { "docs/report.txt" } },
        // The same as the positional folder.
        { { tree.path("docs/report.txt"), "--no-subfolders" }, { "docs/report.txt" } },
        // With masks given, the base is a base: a file is no folder to search.
        { { "--cli", "--base", tree.path("docs/report.txt"), "--masks", "*" }, {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCli(c.args);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.err, "kelvane: " + tree.path("docs/report.txt") + ": Not a directory\n");
            EXPECT_EQ(run.out, "");
            continue;
        }
        const std::vector<ResultLine> results = parseOutput(run.out);
        EXPECT_EQ(relativePaths(results, tree.root()), c.found);
        if (!results.empty()) {
            EXPECT_EQ(results[0].path(), tree.path("docs/report.txt"));
            EXPECT_EQ(results[0].size, "3");
        }
    }
}

// A file base without a "/" lies in the working folder: it must not be walked as a folder of that name.
// A base longer than the 4096 bytes a path can have in one call is searched all the same, as the walk goes below
// that length too; a missing one is still refused with the system's message.
TEST(CommandLine, ABaseLongerThanAPathCanBeIsSearched)
{
    TempTree tree;
    std::vector<std::string> names;
    for (int depth = 1; depth <= 100; ++depth)
        names.push_back("level-" + std::to_string(depth) + "-" + std::string(50, 'x'));
    tree.addChain("", names, { { 100, { { "leaf.txt", "x" } } } });
    std::string base = tree.root();
    for (int depth = 0; depth < 90; ++depth)
        base += "/" + names[static_cast<std::size_t>(depth)];
    ASSERT_GT(base.size(), 5000u);
    std::string leaf = base;
    for (int depth = 90; depth < 100; ++depth)
        leaf += "/" + names[static_cast<std::size_t>(depth)];
    leaf += "/leaf.txt";

    const ChildResult run = runCli({ "--cli", "--paths", "--base", base, "--masks", "leaf.txt" });
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 300);
    EXPECT_EQ(splitLines(run.out), std::vector<std::string> { leaf });

    const ChildResult missing = runCli({ "--cli", "--base", base + "/no-such-folder" });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kelvane: " + base + "/no-such-folder: No such file or directory\n");
}

TEST(CommandLine, RelativeFileBaseSearchesTheWorkingFolder)
{
    TempTree tree { FileItem("report.txt", 3), FileItem("other.txt") };
    const ChildResult run = testing::RunCaptured([&] {
        if (::chdir(tree.root().c_str()) != 0)
            return 3;
        std::string program = "kelvane";
        std::string cli = "--cli";
        std::string baseOption = "--base";
        std::string base = "report.txt";
        std::string noSubfolders = "--no-subfolders";
        char* argv[] = { program.data(), cli.data(), baseOption.data(), base.data(), noSubfolders.data(), nullptr };
        return RunCommandLine(5, argv);
    });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ResultLine> results = parseOutput(run.out);
    ASSERT_EQ(results.size(), 1u) << run.out;
    // The folder of a file named without one is the working folder, named relatively: empty.
    EXPECT_EQ(results[0].folder, "");
    EXPECT_EQ(results[0].path(), "report.txt");
    EXPECT_EQ(results[0].size, "3");
}

// Text search: the preview is the last field of each line, with no TAB after it.

TEST(CommandLineText, FilesHoldingTheTextWithTheirPreviewLast)
{
    TempTree tree { ContentItem("a.txt", "say hello\tworld\r\nline two"), ContentItem("b.txt", "nothing"),
        ContentItem("sub/c.txt", "HELLO"), FolderItem("hello"), ContentItem("straße.txt", "Die Straße") };
    struct Case {
        std::vector<std::string> switches;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        // Tabs and line breaks of the preview show as blanks: each result stays one line of fields.
        { { "--text", "hello" }, { { "a.txt", "say hello world  line two" }, { "sub/c.txt", "HELLO" } } },
        { { "--text", "hello", "--case-sensitive" }, { { "a.txt", "say hello world  line two" } } },
        { { "--text", "STRASSE" }, { { "straße.txt", "Die Straße" } } },
        // The text is searched as typed, blanks included.
        { { "--text", " hello" }, { { "a.txt", "say hello world  line two" } } },
        { { "--text", "absent" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.switches));
        std::vector<std::string> args { "--cli", "--base", tree.root() };
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(parseTextOutput(run.out, tree.root()), c.expected);
        EXPECT_EQ(run.err.rfind("   " + std::to_string(c.expected.size()) + " - found\n", 0), 0u) << run.err;
    }
}

TEST(CommandLineText, BlankOrTooLongTextSearchesWithoutIt)
{
    TempTree tree { ContentItem("a.txt", std::string(kTextBlockSize, 'x')), FolderItem("d") };
    const std::set<std::string> everything { "a.txt", "d" };
    struct Case {
        std::string text;
        bool textSearch;
        bool message;
    };
    const Case cases[] = {
        { "   ", false, false },
        { std::string(kTextBlockSize + 1, 'x'), false, true },
        // A text of exactly one block is searched.
        { std::string(kTextBlockSize, 'x'), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--text", c.text });
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 200);
        EXPECT_EQ(run.err.find("Exception. Buffer too small.\n") != std::string::npos, c.message) << run.err.substr(0, 200);
        if (c.textSearch) {
            const auto previews = parseTextOutput(run.out, tree.root());
            ASSERT_EQ(previews.size(), 1u);
            EXPECT_EQ(previews.begin()->first, "a.txt");
        } else {
            EXPECT_EQ(relativePaths(parseOutput(run.out), tree.root()), everything);
        }
    }
}

TEST(CommandLineText, SystemCodePageDecidesHowFilesAreRead)
{
    // One file in Windows code page 1251 and one in 1252. On a 1251 system the first is searched as it is, byte by
    // byte; on a 1252 system it is a 1252 file, which cannot hold Cyrillic letters at all. On a UTF-8 system both
    // are read as ISO-8859-1, where the byte of "€" is a control character.
    TempTree tree { ContentItem("ru.txt", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"), ContentItem("euro.txt", "5 \x80") };
    struct Case {
        const char* codePage;
        std::vector<std::string> switches;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { "1251", { "--text", "привет" }, { { "ru.txt", "Привет, мир" } } },
        { "1252", { "--text", "привет" }, {} },
        { "1252", { "--text", "привет", "--try-utf8" }, {} },
        { "1252", { "--text", "€" }, { { "euro.txt", "5 €" } } },
        { "1252", { "--text", "€", "--try-utf8" }, { { "euro.txt", "5 €" } } },
        { "65001", { "--text", "€" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("code page ") + c.codePage + " " + ::testing::PrintToString(c.switches));
        std::vector<std::string> args { "--cli", "--base", tree.root() };
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ChildResult run = runCli(args, { { "KELVANE_CODEPAGE", c.codePage } });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(parseTextOutput(run.out, tree.root()), c.expected);
    }
}

TEST(CommandLineText, TextThatIsNotUtf8IsSearchedAsTyped)
{
    // It cannot be upper-cased, so letter case counts; files under an unknown encoding tag are searched as read.
    TempTree tree { ContentItem("lower.txt", "{%encoding raw}ab\xFF" "cd"), ContentItem("upper.txt", "{%encoding raw}AB\xFF" "CD") };
    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--text", "ab\xFF" "cd" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(parseTextOutput(run.out, tree.root()),
        (std::map<std::string, std::string> { { "lower.txt", "{%encoding raw}ab\xFF" "cd" } }));
}

TEST(CommandLineFilters, TheFilterOptionsKeepTheRowsThatPass)
{
    constexpr std::int64_t dayStart = 1610668800; // 2021-01-15 00:00:00 UTC; the runs are in UTC
    TempTree tree { WithTimes(FileItem("small.txt", 10), dayStart, dayStart),
        WithTimes(FileItem("mb.bin", 1048576), dayStart + 86399, dayStart),
        WithTimes(FileItem("almost.bin", 1048575), dayStart - 1, dayStart),
        WithTimes(FileItem(".hidden", 5), dayStart + 86400, dayStart),
        WithTimes(testing::WithMode(FileItem("ro.txt", 3), 0444), dayStart + 3600, dayStart), FolderItem("dir") };
    struct Case {
        std::vector<std::string> filters;
        std::set<std::string> found;
    };
    const Case cases[] = {
        { { "--size", ">= 1 Mb" }, { "mb.bin" } },
        { { "--size", "between 0 10 byte" }, { "small.txt", ".hidden", "ro.txt" } },
        { { "--size", "<= 0 byte" }, { "dir" } },
        { { "--modified", "between 2021-01-15 2021-01-15 23:59:59.999" }, { "small.txt", "mb.bin", "ro.txt" } },
        { { "--modified", ">= NULL" }, {} },
        { { "--created", "<= NULL" }, { "small.txt", "mb.bin", "almost.bin", ".hidden", "ro.txt", "dir" } },
        { { "--attributes", "any:H" }, { "small.txt", "mb.bin", "almost.bin", ".hidden", "dir" } },
        { { "--attributes", "only:RSA" }, { "small.txt", "mb.bin", "almost.bin", "ro.txt", "dir" } },
        { { "--size", ">= 1 Mb", "--attributes", "only:" }, { "mb.bin" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.filters));
        std::vector<std::string> args { "--cli", "--base", tree.root() };
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(relativePaths(parseOutput(run.out), tree.root()), c.found);
    }
}

TEST(CommandLineFilters, AMalformedFilterNamesTheOptionAndTheValueAndSearchesNothing)
{
    TempTree tree { FileItem("a.txt") };
    const std::vector<std::pair<std::string, std::string>> cases {
        { "--size", "about 5 Mb" },
        { "--size", ">= 5 Kb" },
        { "--size", ">= -5 Mb" },
        { "--modified", ">= 2024-13-01" },
        { "--created", "between 2024-01-01" },
        { "--accessed", ">= 2024-01-01 25:00:00" },
        { "--attributes", "any:HX" },
        { "--attributes", "most:H" },
    };
    for (const auto& [option, value] : cases) {
        SCOPED_TRACE(option + " " + value);
        const ChildResult run = runCli({ "--cli", "--base", tree.root(), option, value });
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "") << "nothing is searched";
        EXPECT_EQ(run.err.rfind("kelvane: " + option + " '" + value + "': ", 0), 0u) << run.err;
    }
}

TEST(CommandLineTargets, TargetModeShowsTheTargetColumnsAndCanLeaveOutFolderTargets)
{
    const testing::TargetCases cases;
    for (const bool excluding : { false, true }) {
        SCOPED_TRACE(excluding ? "--exclude-dir-targets" : "--target alone");
        std::vector<std::string> args { "--cli", "--base", cases.links().root(), "--target" };
        if (excluding)
            args.push_back("--exclude-dir-targets");
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = splitLines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0],
            "Nr\xE2\x96\xB3\tName\tExt.\tShortcut Target\tT.exists\tTarget size, b\tSh. Attr.\tSh. Modified\tSh. "
            "Creation\tSh. Last access\t");
        std::map<std::string, testing::TargetCases::Row> shown;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> fields;
            std::stringstream stream(lines[i]);
            for (std::string field; std::getline(stream, field, '\t');)
                fields.push_back(field);
            ASSERT_GE(fields.size(), 6u) << lines[i];
            shown[fields[1].substr(6) + fields[2]] = { fields[3], fields[4], fields[5] };
        }
        EXPECT_EQ(shown, cases.expected(excluding));
    }
}

// The user's special folders are searched as the window searches them: the Recent folder in 'Filter name' mode and
// newest first, the Internet cache newest first, the Start menu followed by the shared one.
TEST(CommandLineSpecialFolders, SearchedAsTheWindowSearchesThem)
{
    TempTree home;
    const auto item = [](const std::string& path, std::int64_t mtime) {
        testing::TreeItem file = ContentItem(path, "x");
        file.mtime = mtime;
        return file;
    };
    home.add(item("data/RecentDocuments/report-2024.desktop", 1'700'000'000));
    home.add(item("data/RecentDocuments/notes.desktop", 1'750'000'000));
    home.add(item("data/RecentDocuments/report-old.lnk", 1'600'000'000));
    home.add(item("data/RecentDocuments/report.txt", 1'800'000'000));
    home.add(item("cache/b.dat", 1'600'000'000));
    home.add(item("cache/a.dat", 1'700'000'000));
    home.add(item("data/applications/mine.desktop", 1'700'000'000));
    const std::vector<std::pair<std::string, std::string>> env {
        { "HOME", home.root() },
        { "XDG_DATA_HOME", home.path("data") },
        { "XDG_CACHE_HOME", home.path("cache") },
        { "XDG_CONFIG_HOME", home.path("config") },
    };
    const std::string recent = home.path("data/RecentDocuments");
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::string> paths; // in the order listed
    } cases[] = {
        { "Recent: the masks filter the shortcuts by name, newest first", { "--base", recent, "--masks", "report*" },
            { recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "Recent, no masks: every shortcut, newest first", { "--base", recent },
            { recent + "/notes.desktop", recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "Recent with --no-filter-name: the masks select among every name, still newest first",
            { "--base", recent, "--masks", "report*", "--no-filter-name" },
            { recent + "/report.txt", recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "the same folder under another path: a folder like any other",
            { "--base", recent + "/.", "--masks", "report*" },
            { recent + "/./report-2024.desktop", recent + "/./report-old.lnk", recent + "/./report.txt" } },
        { "the Internet cache: newest first", { "--base", home.path("cache") },
            { home.path("cache") + "/a.dat", home.path("cache") + "/b.dat" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Internet cache is $XDG_CACHE_HOME here, where a listing index would be kept and then listed.
        std::vector<std::string> args { "--cli", "--paths", "--no-index" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult run = runCli(args, env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(splitLines(run.out), c.paths);
    }

    // The Start menu: the shared one (/usr/share/applications here, a tree of the test's own) follows, its rows
    // numbered on after the user's own; a system without the shared folder has no second walk.
    TempTree shared { FileItem("b-editor.desktop"), FileItem("a-viewer.desktop"), FileItem("readme.txt"),
        FileItem("kde/c-tool.desktop") };
    for (const bool hasShared : { true, false }) {
        SCOPED_TRACE(hasShared ? "a shared Start menu" : "none");
        const auto specialFolder = [&](int csidl) {
            return csidl == CSIDL_COMMON_STARTMENU ? (hasShared ? shared.root() : std::string())
                                                   : GetSpecialFolderPath(csidl);
        };
        const ChildResult start = runCli({ "--cli", "--paths", "--base", home.path("data/applications"), "--masks",
                                             "*.desktop", "--no-subfolders" },
            env, specialFolder);
        ASSERT_EQ(start.exitCode, 0) << start.err;
        std::vector<std::string> expected { home.path("data/applications/mine.desktop") };
        if (hasShared) {
            expected.push_back(shared.path("a-viewer.desktop"));
            expected.push_back(shared.path("b-editor.desktop"));
        }
        EXPECT_EQ(splitLines(start.out), expected);
        EXPECT_EQ(start.err.rfind("   " + std::to_string(expected.size()) + " - found\n", 0), 0u) << start.err;
    }
    // The rows of the shared folder are numbered on after the user's own.
    const ChildResult numbered = runCli({ "--cli", "--no-header", "--base", home.path("data/applications"),
                                            "--masks", "*.desktop", "--no-subfolders" },
        env, [&](int csidl) { return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl); });
    ASSERT_EQ(numbered.exitCode, 0) << numbered.err;
    const std::vector<std::string> lines = splitLines(numbered.out);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), std::to_string(i + 1)) << lines[i];
    EXPECT_NE(lines[2].find("b-editor\t.desktop\t" + shared.root() + "/\t"), std::string::npos) << lines[2];
}

// The command line is a program of its own, without the window toolkit, and the window's program runs the same
// front end with --cli.
TEST(CommandLineBinaries, KelvaneCliLoadsNoQtAndAnswersAsKelvaneCliDoes)
{
    const std::string libraries = runProgram({ "ldd", KELVANE_CLI_BINARY });
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
    EXPECT_NE(runProgram({ "ldd", KELVANE_BINARY }).find("libQt6Widgets"), std::string::npos);

    TempTree tree { FileItem("a.txt", 3), FileItem("sub/b.TXT", 1234), FolderItem("c.txt"), FileItem("d.doc") };
    // The first walk lists the new folders, which sets their access times; the two runs compared come after it.
    runProgram({ KELVANE_CLI_BINARY, "--base", tree.root() });
    const std::string own = runProgram({ KELVANE_CLI_BINARY, "--base", tree.root(), "--masks", "*.txt" });
    const std::string viaWindow = runProgram({ KELVANE_BINARY, "--cli", "--base", tree.root(), "--masks", "*.txt" });
    EXPECT_EQ(relativePaths(parseOutput(own), tree.root()), (std::set<std::string> { "a.txt", "sub/b.TXT", "c.txt" }));
    EXPECT_EQ(own, viaWindow);
}

// The request cases that the preparation and the window run too: the command line makes the same searches of them.
TEST(CommandLineRequest, TheSharedRequestCasesGiveTheSameSearches)
{
    TempTree tree;
    testing::AddRequestCaseTree(tree);
    for (const testing::RequestCase& c : testing::RequestCases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args { "--cli", "--base", testing::ExpandRoot(c.base, tree), "--masks", c.masks };
        if (!c.files)
            args.push_back("--no-files");
        if (!c.folders)
            args.push_back("--no-folders");
        if (c.textSearch)
            args.insert(args.end(), { "--text", c.text });
        if (c.caseSensitive)
            args.push_back("--case-sensitive");
        const ChildResult run = runCli(args);
        // A prepared base that is no folder cannot be searched.
        const std::string preparedBase = testing::ExpandRoot(c.preparedBase, tree);
        if (!std::filesystem::is_directory(preparedBase)) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "kelvane: " + preparedBase + ": Not a directory\n");
            EXPECT_TRUE(c.found.empty());
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 300);
        std::set<std::string> found;
        if (c.preparedTextSearch) {
            for (const auto& [path, preview] : parseTextOutput(run.out, tree.root()))
                found.insert(path);
        } else {
            found = relativePaths(parseOutput(run.out), tree.root());
        }
        EXPECT_EQ(found, std::set<std::string>(c.found.begin(), c.found.end()));
        EXPECT_EQ(run.err.find("Exception. Buffer too small.\n") != std::string::npos, c.textTooLong);
    }
}

// Names compare byte by byte with only a-z folded: a before B, Z before é (its first byte is above every letter),
// É before é. The window sorts the same way (MainWindowTest.NamesSortWithOnlyTheLettersAToZFolded).
TEST(CommandLineSort, NamesSortWithOnlyTheLettersAToZFolded)
{
    TempTree tree { FileItem("\xC3\xA9t\xC3\xA9.x"), FileItem("Zoo.x"), FileItem("apple.x"), FileItem("Banana.x"),
        FileItem("\xC3\x89t\xC3\xA9.x") };
    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--sort", "1,1" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const ResultLine& line : parseOutput(run.out, splitLines(run.out).at(0) + "\n"))
        names.push_back(line.name);
    EXPECT_EQ(names, (std::vector<std::string> { "apple", "Banana", "Zoo", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9" }));
}

TEST(CommandLineSort, EachSortColumnIsAClickOnItsTitle)
{
    TempTree tree { FileItem("b.txt", 100), FileItem("a.txt", 5), FileItem("c.txt", 2048), FolderItem("dir") };
    // The numbers of the search order, by name.
    const ChildResult plain = runCli({ "--cli", "--base", tree.root() });
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::map<std::string, std::string> numberOf;
    for (const ResultLine& line : parseOutput(plain.out))
        numberOf[line.name + line.ext] = line.nr;
    ASSERT_EQ(numberOf.size(), 4u);
    std::vector<std::string> searchOrder;
    for (const ResultLine& line : parseOutput(plain.out))
        searchOrder.push_back(line.nr);

    struct Case {
        std::string columns;
        std::string title; // the title that carries the arrow, with it
        std::vector<std::string> names; // in output order; empty: the numbers of the search, reversed
    };
    const Case cases[] = {
        { "7", "Size, b\xE2\x96\xBD", { "c.txt", "b.txt", "a.txt", "dir" } },
        { "7,7", "Size, b\xE2\x96\xB3", { "dir", "a.txt", "b.txt", "c.txt" } },
        { "1", "Name\xE2\x96\xBD", { "dir", "c.txt", "b.txt", "a.txt" } },
        { "7,1", "Name\xE2\x96\xBD", { "dir", "c.txt", "b.txt", "a.txt" } },
        { "0", "Nr\xE2\x96\xBD", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--sort " + c.columns);
        const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--sort", c.columns });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = splitLines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.title + "\t"), std::string::npos) << lines[0];
        // The arrow is on that column only.
        const std::size_t arrows = std::count(lines[0].begin(), lines[0].end(), '\xE2');
        EXPECT_EQ(arrows, 1u) << lines[0];
        std::vector<std::string> names;
        std::vector<std::string> numbers;
        for (const ResultLine& line : parseOutput(run.out, lines[0] + "\n")) {
            names.push_back(line.name + line.ext);
            numbers.push_back(line.nr);
            // A row keeps its number wherever it goes.
            EXPECT_EQ(line.nr, numberOf[line.name + line.ext]);
        }
        if (c.names.empty())
            EXPECT_EQ(numbers, std::vector<std::string>(searchOrder.rbegin(), searchOrder.rend()));
        else
            EXPECT_EQ(names, c.names);
    }

    // One result is not sorted: the title keeps the search's arrow on "Nr".
    const ChildResult single = runCli({ "--cli", "--base", tree.root(), "--masks", "a.txt", "--sort", "7" });
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(single.out.rfind("Nr\xE2\x96\xB3\t", 0), 0u) << single.out;

    for (const char* wrong : { "3", "13", "-1", "7,", "x", "" }) {
        SCOPED_TRACE(std::string("--sort '") + wrong + "'");
        const ChildResult refused = runCli({ "--cli", "--base", tree.root(), "--sort", wrong });
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind(std::string("kelvane: --sort '") + wrong + "': ", 0), 0u) << refused.err;
    }
}

} // namespace
} // namespace kelvane
