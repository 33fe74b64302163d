// The command-line front end run as a user runs it: its title row and result lines, streamed rows, exit statuses,
// the switches, bases that are files, long or relative, the two programs, and the shared request cases.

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
#include "content/text_in_file.h"
#include "request_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

TEST(CommandLine, TitleRowAndOneTabSeparatedLinePerResult)
{
    constexpr std::int64_t winter = 1610712000; // 2021-01-15 12:00:00 UTC
    constexpr std::int64_t summer = 1626350400; // 2021-07-15 12:00:00 UTC
    TempTree tree { WithTimes(FileItem("a.txt", 1234), winter, summer),
        WithTimes(FileItem("sub/b.TXT", 1234567), summer, winter), FolderItem("dir.txt"), FileItem("c.doc"),
        FileItem(".hidden.txt") };

    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*.txt" });
    ASSERT_EQ(run.signal, 0);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ResultLine> results = parseOutput(run.out);
    ASSERT_EQ(results.size(), 4u) << run.out;
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].nr, std::to_string(i + 1));
    EXPECT_EQ(relativePaths(results, tree.root()),
        (std::set<std::string> { "a.txt", "sub/b.TXT", "dir.txt", ".hidden.txt" }));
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
        const ChildResult cut
            = runCli({ "--cli", "--base", tree.root(), "--masks", "*.txt", "--max-results", std::to_string(limit) });
        ASSERT_EQ(cut.exitCode, 0) << cut.err;
        const std::vector<std::string> first = splitLines(cut.out);
        ASSERT_EQ(first.size(), limit + 1);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), lines.begin())) << limit;
    }
}

// Finding nothing is a success with status 0 and a title row, while a base that cannot be searched
// gives status 1 and no title row, so a script can tell the two apart.
TEST(CommandLine, NoResultPrintsTheTitleRowOnly)
{
    TempTree tree { FileItem("a.txt") };
    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*.none" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kTitleRow);
    // The count goes to standard error, which keeps standard output to rows alone.
    EXPECT_NE(run.err.find("   0 - found"), std::string::npos) << run.err;

    // A base that does not exist is an error, not a search without results.
    const ChildResult missing = runCli({ "--cli", "--base", tree.path("missing") });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "kelvane: " + tree.path("missing") + ": No such file or directory\n");
}

// Status 2 stands for a request that is refused before any search, as opposed to status 1 for a
// base that fails. Even the title row must be held back, hence the check for empty output.
TEST(CommandLine, BadArgumentsAndInvalidMasksExitWithTwo)
{
    TempTree tree { FileItem("a.txt") };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option that needs a value does not swallow a following option: "--masks --no-files" is
    // refused instead of searching for files named "--no-files". The mask errors quote the mask in
    // upper case, so "[abc" comes back as "[ABC", and in a list only the faulty mask is named.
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
        // Searched for anywhere in the text, since the message may have other words around it.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing on standard output";
    }
    // Help that was asked for is a success and goes to standard output, unlike the refusals above.
    const ChildResult help = runCli({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n", 0), 0u) << help.out;
}

TEST(CommandLine, SwitchesForSubfoldersFilesAndFolders)
{
    TempTree tree { FileItem("a.txt"), FolderItem("d.txt"), FileItem("d.txt/b.txt"), FileItem("sub/c.txt"),
        FileItem("e.doc") };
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

// A base that names a file is split into its folder and a mask made of its name, but only when no
// masks are given. The blanks around the path in the third case are dropped before the file is
// looked up.
TEST(CommandLine, BaseNamingAFileSearchesForThatFile)
{
    TempTree tree { FileItem("docs/report.txt", 3), FileItem("docs/other.txt"), FileItem("docs/old/report.txt") };
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> found;
        // Defaults to success, so only the last case has to name a status.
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
        // A refused base has no rows to parse; parseOutput would fail the test for the missing
        // title row, so the loop goes on to the next case here.
        if (c.exitCode != 0) {
            EXPECT_EQ(run.err, "kelvane: " + tree.path("docs/report.txt") + ": Not a directory\n");
            EXPECT_EQ(run.out, "");
            continue;
        }
        const std::vector<ResultLine> results = parseOutput(run.out);
        EXPECT_EQ(relativePaths(results, tree.root()), c.found);
        // The named file comes first even when the walk finds others, as the entries of its own
        // folder precede those of subfolders: docs/report.txt is listed before
        // docs/old/report.txt. Its size of 3 bytes shows that the right one was taken.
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
    // Each of the 100 names is 58 or 59 bytes, far below what one name may have, so only the
    // length of the joined path is put to the test. The chain is made by the tree helper, with the
    // file in the deepest folder.
    TempTree tree;
    std::vector<std::string> names;
    for (int depth = 1; depth <= 100; ++depth)
        names.push_back("level-" + std::to_string(depth) + "-" + std::string(50, 'x'));
    tree.addChain("", names, { { 100, { { "leaf.txt", "x" } } } });
    std::string base = tree.root();
    // Ninety levels with their slashes come to 9 * 59 + 81 * 60 = 5391 bytes besides the root,
    // which is above 4096 before the walk has even begun.
    for (int depth = 0; depth < 90; ++depth)
        base += "/" + names[static_cast<std::size_t>(depth)];
    // Guards the setup: with shorter names the base would fit in one call and the test would prove
    // nothing.
    ASSERT_GT(base.size(), 5000u);
    // The expected path goes through the ten levels left below the base, so the walk has to go
    // deeper from a place that is already too long for one call.
    std::string leaf = base;
    for (int depth = 90; depth < 100; ++depth)
        leaf += "/" + names[static_cast<std::size_t>(depth)];
    leaf += "/leaf.txt";

    // With --paths the output is the bare paths, one per line and without a title row, so the
    // single expected line is the whole output.
    const ChildResult run = runCli({ "--cli", "--paths", "--base", base, "--masks", "leaf.txt" });
    // The message is cut to 300 characters since it may repeat the base of more than 5000 bytes.
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 300);
    EXPECT_EQ(splitLines(run.out), std::vector<std::string> { leaf });

    // The last component alone is missing, so the answer must be about the path not existing and
    // not about its length.
    const ChildResult missing = runCli({ "--cli", "--base", base + "/no-such-folder" });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kelvane: " + base + "/no-such-folder: No such file or directory\n");
}

// The file is named without any folder, so the working folder must be the one searched. The change
// of folder happens in the child, which leaves the other tests where they were.
TEST(CommandLine, RelativeFileBaseSearchesTheWorkingFolder)
{
    TempTree tree { FileItem("report.txt", 3), FileItem("other.txt") };
    const ChildResult run = testing::RunCaptured([&] {
        // Status 3 is none of those the front end is expected to give in these tests, so a failed
        // change of folder is not mistaken for an answer of the search.
        if (::chdir(tree.root().c_str()) != 0)
            return 3;
        std::string program = "kelvane";
        std::string cli = "--cli";
        std::string baseOption = "--base";
        std::string base = "report.txt";
        std::string noSubfolders = "--no-subfolders";
        char* argv[] = { program.data(), cli.data(), baseOption.data(), base.data(), noSubfolders.data(), nullptr };
        // The count of 5 leaves out the closing null pointer, as main's argument count does.
        return RunCommandLine(5, argv);
    });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ResultLine> results = parseOutput(run.out);
    ASSERT_EQ(results.size(), 1u) << run.out;
    // The folder of a file named without one is the working folder, named relatively: empty.
    EXPECT_EQ(results[0].folder, "");
    // With an empty folder cell the joined path is just the name, without a leading "./" or slash.
    EXPECT_EQ(results[0].path(), "report.txt");
    EXPECT_EQ(results[0].size, "3");
}

// The command line is a program of its own, without the window toolkit, and the window's program runs the same
// front end with --cli.
TEST(CommandLineBinaries, KelvaneCliLoadsNoQtAndAnswersAsKelvaneCliDoes)
{
    // ldd lists the libraries a program loads, indirect ones too.
    const std::string libraries = runProgram({ "ldd", KELVANE_CLI_BINARY });
    // Proves that ldd gave an answer at all; on an empty text the search for "Qt" would come out
    // as wished without showing anything.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
    // The counterpart: the window's program does load Qt, so the search above is able to notice
    // it.
    EXPECT_NE(runProgram({ "ldd", KELVANE_BINARY }).find("libQt6Widgets"), std::string::npos);

    TempTree tree { FileItem("a.txt", 3), FileItem("sub/b.TXT", 1234), FolderItem("c.txt"), FileItem("d.doc") };
    // The first walk lists the new folders, which sets their access times; the two runs compared come after it.
    runProgram({ KELVANE_CLI_BINARY, "--base", tree.root() });
    // The separate program needs no --cli, as it has no window to open, while the window's program
    // does.
    const std::string own = runProgram({ KELVANE_CLI_BINARY, "--base", tree.root(), "--masks", "*.txt" });
    const std::string viaWindow = runProgram({ KELVANE_BINARY, "--cli", "--base", tree.root(), "--masks", "*.txt" });
    // Checks one output against the tree first, since two equal outputs could both be wrong.
    EXPECT_EQ(relativePaths(parseOutput(own), tree.root()), (std::set<std::string> { "a.txt", "sub/b.TXT", "c.txt" }));
    // Compared byte for byte, with numbers, order and times, which is why the access times had to
    // be settled by the earlier walk.
    EXPECT_EQ(own, viaWindow);
}

// The request cases that the preparation and the window run too: the command line makes the same searches of them.
TEST(CommandLineRequest, TheSharedRequestCasesGiveTheSameSearches)
{
    // One tree serves all the cases, as the searches only read it.
    TempTree tree;
    testing::AddRequestCaseTree(tree);
    for (const testing::RequestCase& c : testing::RequestCases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args { "--cli", "--base", testing::ExpandRoot(c.base, tree), "--masks", c.masks };
        // A request holds what is wanted, while the options name what is left out, so each flag is
        // turned round here.
        if (!c.files)
            args.push_back("--no-files");
        if (!c.folders)
            args.push_back("--no-folders");
        // The text is passed on as it is, even when it is blank or too long, because dropping it
        // is the front end's own job.
        if (c.textSearch)
            args.insert(args.end(), { "--text", c.text });
        if (c.caseSensitive)
            args.push_back("--case-sensitive");
        const ChildResult run = runCli(args);
        // A prepared base that is no folder cannot be searched.
        const std::string preparedBase = testing::ExpandRoot(c.preparedBase, tree);
        // Goes by the prepared base and not the given one: a base that names a file may have been
        // turned into its folder, and only what is left after that decides whether there is a
        // search.
        if (!std::filesystem::is_directory(preparedBase)) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "kelvane: " + preparedBase + ": Not a directory\n");
            EXPECT_TRUE(c.found.empty());
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 300);
        std::set<std::string> found;
        // Goes by whether the text is still searched for after preparation. A request for a text
        // that was then dropped gives ordinary rows without a preview.
        if (c.preparedTextSearch) {
            for (const auto& [path, preview] : parseTextOutput(run.out, tree.root()))
                found.insert(path);
        } else {
            found = relativePaths(parseOutput(run.out), tree.root());
        }
        EXPECT_EQ(found, std::set<std::string>(c.found.begin(), c.found.end()));
        // The message is required when the text is too long and forbidden otherwise.
        EXPECT_EQ(run.err.find("Exception. Buffer too small.\n") != std::string::npos, c.textTooLong);
    }
}

} // namespace
} // namespace kelvane
