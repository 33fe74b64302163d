// The front end as a process among others: pipes that close, signals, a full disk, bases that cannot be searched,
// messages on standard error, help and version, and texts from a file. Every program is started with an argument
// vector.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_program.h"
#include "cli_runs.h"
#include "sparse_file.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

bool isFolder(const char* path)
{
    struct stat st { };
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/// Fills `tree` with `folders` folders of `files` empty files each, made from folder handles: entries enough for a
/// walk that takes a while and writes far more than a pipe holds.
void fillWithFiles(TempTree& tree, std::size_t folders, std::size_t files)
{
    std::vector<TempTree::ChainEntry> entries;
    for (std::size_t i = 0; i < files; ++i)
        entries.push_back({ "file-" + std::to_string(i) + ".txt", "" });
    for (std::size_t i = 0; i < folders; ++i)
        tree.addChain("", { "folder-" + std::to_string(i) }, { { 1, entries } });
}

// `kelvane-cli --base TREE | head -1`: the reader goes after one line, and the program ends at its next write
// with status 141, without a message, instead of walking the whole tree.
TEST(CliProcess, AClosedPipeEndsTheWalkWith141)
{
    // Rows of a few hundred kilobytes in every mode: far more than the pipe takes before the reader closes it.
    TempTree tree;
    fillWithFiles(tree, 20, 250);
    for (const char* mode : { "--no-header", "--paths", "--json", "-0" }) {
        SCOPED_TRACE(mode);
        Program program({ KELVANE_CLI_BINARY, "--base", tree.root(), mode });
        ASSERT_TRUE(program.started());
        const std::string first = program.readLine(std::string(mode) == "-0" ? '\0' : '\n');
        EXPECT_FALSE(first.empty());
        program.closeOutput();
        ASSERT_TRUE(program.wait()) << "it did not end";
        EXPECT_EQ(program.termSignal, 0) << "SIGPIPE is ignored";
        EXPECT_EQ(program.exitCode, 141);
        EXPECT_EQ(program.err(), "");
    }
}

// Ctrl+C during a walk: the rows found so far come out whole, the count says it was stopped, the status is 130.
// The signal is sent once the first row has arrived, which only a walk that writes as it goes sends before its
// end: the rows are then far fewer than the entries of the tree.
TEST(CliProcess, SigintAndSigtermStopTheWalkAndListWhatWasFound)
{
    // A hundred thousand entries: a walk of a few hundred milliseconds, long enough to be stopped in.
    TempTree tree { TempTree::InMemory {} };
    fillWithFiles(tree, 400, 250);
    const std::string everything = runProgram({ "find", tree.root(), "-mindepth", "1", "-printf", "x" });
    ASSERT_GT(everything.size(), 100000u);
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(signal);
        Program program({ KELVANE_CLI_BINARY, "--base", tree.root() });
        ASSERT_TRUE(program.started());
        const std::string title = program.readLine();
        EXPECT_EQ(title, kTitleRow);
        const std::string firstRow = program.readLine();
        ASSERT_FALSE(firstRow.empty());
        program.signal(signal);
        const std::string out = title + firstRow + program.readAll();
        ASSERT_TRUE(program.wait()) << "it did not end";
        EXPECT_EQ(program.exitCode, 130);
        const std::vector<ResultLine> rows = parseOutput(out);
        ASSERT_FALSE(rows.empty());
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].nr, std::to_string(i + 1)) << "every row found, in order";
        EXPECT_LT(rows.size(), everything.size() / 2) << "the walk was stopped before its end";
        EXPECT_EQ(program.err().rfind("   " + std::to_string(rows.size()) + " - found - STOPED\nTime: ", 0), 0u)
            << program.err();
    }
}

// SIGINT or SIGTERM while a file of a terabyte is being read, by the walk or by a thread ahead of it: the search
// ends within moments with status 130, though reading the file to its end would take minutes.
TEST(CliProcess, SigintAndSigtermEndASearchInTheMiddleOfAHugeFile)
{
    TempTree tree { ContentItem("small.txt", "a needle") };
    const std::string huge = tree.path("huge.bin");
    if (!testing::MakeSparseFile(huge, off_t { 1 } << 40))
        GTEST_SKIP() << "no sparse file of a terabyte here";
    for (const char* workers : { "0", "2", "8" }) {
        for (const int signal : { SIGINT, SIGTERM }) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, signal " << signal);
            Program program({ KELVANE_CLI_BINARY, "--base", tree.root(), "--text", "needle", "--workers", workers });
            ASSERT_TRUE(program.started());
            bool opened = false;
            for (int waited = 0; waited < kPatienceMs && !opened; waited += 1) {
                opened = program.hasOpen(huge);
                if (!opened)
                    ::usleep(1000);
            }
            ASSERT_TRUE(opened) << "the huge file was never opened";
            program.signal(signal);
            const std::string out = program.readAll();
            // A generous deadline: this checks for a hang, not for speed.
            ASSERT_TRUE(program.wait(5000)) << "it did not end within 5 s of the signal";
            EXPECT_EQ(program.termSignal, 0);
            EXPECT_EQ(program.exitCode, 130);
            EXPECT_EQ(splitLines(out).size(), 1u) << "the title alone: the walk had not reached small.txt\n" << out;
            EXPECT_EQ(program.err().rfind("   0 - found - STOPED\nTime: ", 0), 0u) << program.err();
        }
    }
}

TEST(CliProcess, AFailedWriteExitsWithOne)
{
    if (!isFolder("/dev") || ::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing";
    TempTree tree { FileItem("a.txt"), FileItem("b.txt") };
    const std::vector<std::vector<std::string>> cases {
        { KELVANE_CLI_BINARY, "--base", tree.root() },
        { KELVANE_CLI_BINARY, "--base", tree.root(), "--json", "-q" },
        { KELVANE_CLI_BINARY, "--version" },
        { KELVANE_CLI_BINARY, "--help" },
        { KELVANE_BINARY, "--cli", "--base", tree.root(), "--paths" },
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Program program(args, "/dev/full");
        ASSERT_TRUE(program.wait());
        EXPECT_EQ(program.exitCode, 1);
        const std::string name = std::filesystem::path(args[0]).filename().string();
        EXPECT_EQ(program.err(), name + ": write error: No space left on device\n");
    }
}

// A base that cannot be searched is an error, as find and fd say, not an empty result.
TEST(CliProcess, ABaseThatCannotBeSearchedExitsWithOne)
{
    TempTree tree { FileItem("file.txt"), FileItem("locked/inside.txt"), FolderItem("open") };
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string base;
        std::string reason;
    };
    const Case cases[] = {
        { { "--base", tree.path("missing") }, tree.path("missing"), "No such file or directory" },
        { { tree.path("missing/deeper"), "*.txt" }, tree.path("missing/deeper"), "No such file or directory" },
        { { "--base", tree.path("file.txt"), "--masks", "*" }, tree.path("file.txt"), "Not a directory" },
        { { "--base", tree.path("file.txt/x") }, tree.path("file.txt/x"), "Not a directory" },
        { { "--base", tree.path("locked") }, tree.path("locked"), "Permission denied" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args { KELVANE_CLI_BINARY };
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Root may read every folder: the search runs as the unprivileged user, in a child of its own.
        const ChildResult run = testing::RunCaptured(
            [&] {
                if (!testing::DropPrivileges())
                    return 99;
                std::vector<char*> argv;
                for (std::string& arg : args)
                    argv.push_back(arg.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                return 98;
            },
            60);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kelvane-cli: " + c.base + ": " + c.reason + "\n");
    }
    // As a check of the fixture: the open folder is searched by the same user.
    const ChildResult open = testing::RunCaptured([&] {
        if (!testing::DropPrivileges())
            return 99;
        std::string program = "kelvane";
        std::string base = tree.path("open");
        char* argv[] = { program.data(), base.data(), nullptr };
        return RunCommandLine(2, argv);
    });
    EXPECT_EQ(open.exitCode, 0) << open.err;
}

// Folders below the base that cannot be listed: skipped without a word, or reported with --show-errors as find
// reports them, the run then ending with 1.
TEST(CliProcess, ShowErrorsReportsTheFoldersThatCouldNotBeListed)
{
    TempTree tree { FileItem("a.txt"), FileItem("locked/inside.txt"), FileItem("open/b.txt") };
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0755), 0);
    for (const bool showErrors : { false, true }) {
        SCOPED_TRACE(showErrors ? "--show-errors" : "silent");
        // Root may read every folder: the search runs as the unprivileged user.
        const ChildResult run = testing::RunCaptured(
            [&] {
                if (!testing::DropPrivileges())
                    return 99;
                std::vector<std::string> storage { "kelvane-cli", "--base", tree.root(), "--paths", "-q" };
                if (showErrors)
                    storage.push_back("--show-errors");
                return runCommandLine(std::move(storage));
            },
            60);
        // Everything else is found either way; the locked folder itself is a result, its contents are not.
        const std::set<std::string> found { tree.path("a.txt"), tree.path("locked"), tree.path("open"),
            tree.path("open/b.txt") };
        std::set<std::string> lines;
        std::stringstream stream(run.out);
        for (std::string line; std::getline(stream, line);)
            lines.insert(line);
        EXPECT_EQ(lines, found);
        EXPECT_EQ(run.exitCode, showErrors ? 1 : 0) << run.err;
        EXPECT_EQ(run.err, showErrors ? "kelvane-cli: " + tree.path("locked") + "/: Permission denied\n" : "");
    }
}

// A name quoted on standard error is escaped as the rows escape it: a folder or an argument holding a line break
// cannot forge a message of its own, nor one holding an escape sequence drive the terminal.
TEST(CliProcess, MessagesOnStandardErrorEscapeTheNamesTheyQuote)
{
    const std::string evil = "evil\x07\x1b[31m\nkelvane-cli: forged";
    const std::string shown = "evil\\x07\\x1b[31m\\nkelvane-cli: forged";
    TempTree tree { FileItem("a.txt"), FileItem(evil + "/inside.txt") };
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path(evil).c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        // A folder below the base that could not be listed.
        { { "--base", tree.root(), "--show-errors", "-q", "--paths" }, 1,
            "kelvane-cli: " + tree.root() + "/" + shown + "/: Permission denied\n" },
        // The base itself.
        { { "--base", tree.path(evil) }, 1, "kelvane-cli: " + tree.path(shown) + ": Permission denied\n" },
        { { "--base", tree.path("missing\x1b]0;title\x07.") }, 1,
            "kelvane-cli: " + tree.path("missing\\x1b]0;title\\x07.") + ": No such file or directory\n" },
        // An exclusion outside the base.
        { { "--base", tree.root(), "--masks", "a.txt", "-q", "--paths", "--exclude", "/elsewhere\n\x1b[2J" }, 0,
            "kelvane-cli: warning: --exclude /elsewhere\\n\\x1b[2J: not a folder below the base folder\n" },
        // Refused arguments, and a mask that is no mask.
        { { "--bogus\x1b[2J\n" }, 2,
            "kelvane-cli: unknown argument: --bogus\\x1b[2J\\n\nTry 'kelvane-cli --help' for the options.\n" },
        { { "--base", tree.root(), "--masks", "[\x1b[2J" }, 2,
            "Error: EMaskError. The char set in mask \"[\\x1b[2J\" is not valid!\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Root may read every folder: the search runs as the unprivileged user.
        const ChildResult run = testing::RunCaptured(
            [&] {
                if (!testing::DropPrivileges())
                    return 99;
                std::vector<std::string> storage { "kelvane-cli" };
                storage.insert(storage.end(), c.args.begin(), c.args.end());
                return runCommandLine(std::move(storage));
            },
            60);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(CliProcess, HelpAndVersionNeverStartTheWindow)
{
    const std::vector<std::pair<std::string, std::string>> display { { "QT_QPA_PLATFORM", "offscreen" } };
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    const Case cases[] = {
        { { KELVANE_BINARY, "--version" }, "Kelvane 1.1\n" },
        { { KELVANE_BINARY, "-V" }, "Kelvane 1.1\n" },
        { { KELVANE_BINARY, "--help" }, "Usage: kelvane-cli [OPTION]..." },
        { { KELVANE_BINARY, "-h" }, "Usage: kelvane-cli [OPTION]..." },
        { { KELVANE_BINARY, "--cli", "-V" }, "Kelvane 1.1\n" },
        { { KELVANE_CLI_BINARY, "--version" }, "Kelvane 1.1\n" },
        { { KELVANE_CLI_BINARY, "-h" }, "Usage: kelvane-cli [OPTION]..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Program program(c.args, {}, display);
        const std::string out = program.readAll();
        ASSERT_TRUE(program.wait()) << "the window started";
        EXPECT_EQ(program.exitCode, 0);
        EXPECT_EQ(out.rfind(c.start, 0), 0u) << out;
        if (c.start.starts_with("Kelvane")) {
            EXPECT_EQ(out, c.start);
        }
    }
}

// One argument holds at most 128 KB; --text-file takes a text up to the search's limit of 512 KB, and beyond it
// reaches the "Buffer too small" refusal.
TEST(CliProcess, TextFileTakesTextsLongerThanAnArgument)
{
    std::string longText;
    for (int i = 0; longText.size() < 200 * 1024; ++i)
        longText += "line " + std::to_string(i) + " of a long text\n";
    TempTree tree { ContentItem("holds.txt", "before\n" + longText + "after"), ContentItem("lacks.txt", "before"),
        ContentItem("texts/long.in", longText), ContentItem("texts/huge.in", std::string(600 * 1024, 'x')) };
    const std::string texts = tree.path("texts");

    Program found(
        { KELVANE_CLI_BINARY, "--paths", "--text-file", texts + "/long.in", "--exclude", texts, tree.root() });
    const std::string out = found.readAll();
    ASSERT_TRUE(found.wait());
    EXPECT_EQ(found.exitCode, 0) << found.err();
    EXPECT_EQ(out, tree.path("holds.txt") + "\n");

    Program huge({ KELVANE_CLI_BINARY, "--paths", "--no-subfolders", "--text-file", texts + "/huge.in", tree.root() });
    const std::vector<std::string> lines = splitLines(huge.readAll());
    ASSERT_TRUE(huge.wait());
    EXPECT_EQ(huge.exitCode, 0);
    EXPECT_EQ(huge.err().rfind("Exception. Buffer too small.\n", 0), 0u) << huge.err();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
        (std::set<std::string> { tree.path("holds.txt"), tree.path("lacks.txt"), texts }))
        << "the search ran without the text";
}

} // namespace
} // namespace kelvane
