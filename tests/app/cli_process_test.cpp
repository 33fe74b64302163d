// The front end as a process among others: pipes that close, signals, a full disk, and the programs it is compared
// with. Every program is started with an argument vector.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <spawn.h>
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
using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

bool isFolder(const char* path)
{
    struct stat st {};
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
        { { "--bogus\x1b[2J\n" }, 2, "kelvane-cli: unknown argument: --bogus\\x1b[2J\\n\nTry 'kelvane-cli --help' for the options.\n" },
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

/// find's -print0 output split at its NULs.
std::set<std::string> splitNul(const std::string& text)
{
    std::set<std::string> items;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        items.insert(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return items;
}

TEST(CliProcess, PathsAndPrint0GiveExactlyThePathsFindGives)
{
    TempTree tree { FileItem("plain.txt"), FileItem("with blank.txt"), FileItem("new\nline.txt"), FileItem("tab\tx"),
        FileItem(" leading blank"), FileItem("trailing blank "), FileItem("back\\slash"), FileItem("latin\xE9.txt"),
        FileItem("\xFF\xFE/inner\nname"), FileItem("dir with blank/x.txt"), FolderItem("empty folder") };
    const std::set<std::string> found = splitNul(runProgram({ "find", tree.root(), "-mindepth", "1", "-print0" }));
    ASSERT_EQ(found.size(), 13u);

    Program print0({ KELVANE_CLI_BINARY, "-0", tree.root() });
    const std::string raw = print0.readAll();
    ASSERT_TRUE(print0.wait());
    EXPECT_EQ(print0.exitCode, 0);
    EXPECT_EQ(splitNul(raw), found);

    Program paths({ KELVANE_CLI_BINARY, "--paths", "--base", tree.root() });
    const std::vector<std::string> lines = splitLines(paths.readAll());
    ASSERT_TRUE(paths.wait());
    EXPECT_EQ(paths.exitCode, 0);
    EXPECT_EQ(lines.size(), found.size());
    std::set<std::string> unescaped;
    for (const std::string& line : lines)
        unescaped.insert(unescapeField(line));
    EXPECT_EQ(unescaped, found);

    // find's own escaping of names for a terminal (-printf %p keeps them raw) is not ours; the raw NUL form is the
    // one to compare, and it agrees on a relative walk of the working folder too.
    const ChildResult relative = runCliIn(tree.root(), { "-0" });
    std::set<std::string> relativeFound;
    for (const std::string& path : found)
        relativeFound.insert(path.substr(tree.root().size() + 1));
    EXPECT_EQ(splitNul(relative.out), relativeFound);
}

// 210 folders of 50-byte names in one another: from depth 80 on every path is longer than the 4096 bytes a path can
// have. Every file is found by its name and by its text, as find and grep find them.
TEST(CliProcess, TreesDeeperThanAPathCanBeLongGiveWhatFindAndGrepGive)
{
    TempTree tree;
    std::vector<std::string> names;
    for (int depth = 1; depth <= 210; ++depth) {
        const std::string prefix = "folder-" + std::to_string(depth) + "-";
        names.push_back(prefix + std::string(50 - prefix.size(), 'n'));
    }
    std::map<std::size_t, std::vector<TempTree::ChainEntry>> files;
    for (const std::size_t depth : { 150u, 200u, 205u, 210u })
        files[depth].push_back({ "deep-" + std::to_string(depth) + ".txt", "a needle" });
    files[210].push_back({ "other.dat", "a needle" });
    files[1].push_back({ "shallow.txt", "nothing" });
    tree.addChain("", names, files);

    const auto lineSet = [](const std::string& text) {
        std::set<std::string> lines;
        for (const std::string& line : splitLines(text))
            lines.insert(unescapeField(line));
        return lines;
    };
    const std::set<std::string> byFind = lineSet(runProgram({ "find", tree.root(), "-iname", "*.txt" }));
    ASSERT_EQ(byFind.size(), 5u);
    Program byName({ KELVANE_CLI_BINARY, "--paths", "--base", tree.root(), "--masks", "*.txt" });
    EXPECT_EQ(lineSet(byName.readAll()), byFind);
    ASSERT_TRUE(byName.wait());
    EXPECT_EQ(byName.exitCode, 0);

    const std::set<std::string> byGrep = lineSet(runProgram({ "grep", "-rl", "needle", tree.root() }));
    ASSERT_EQ(byGrep.size(), 5u);
    Program byText({ KELVANE_CLI_BINARY, "--paths", "--base", tree.root(), "--text", "needle", "--show-errors" });
    EXPECT_EQ(lineSet(byText.readAll()), byGrep);
    ASSERT_TRUE(byText.wait());
    EXPECT_EQ(byText.exitCode, 0) << "a folder was reported as not listed";
}

// A hundred thousand folders named "d" in one another, a file at the bottom: the walk goes all the way down and back
// (once it ran out of stack at about 45,000 levels, where find and fd go on), by names and by text, with and without
// workers reading ahead, and prints the one row, the same either way but for the time of last access.
TEST(CliProcess, AChainOfAHundredThousandFoldersIsWalkedToItsBottom)
{
    constexpr std::size_t kDepth = 100000;
    TempTree tree { TempTree::InMemory {} };
    tree.addChain("", std::vector<std::string>(kDepth, "d"), { { kDepth, { { "leaf.txt", "the word: needle" } } } });
    std::string folder = tree.root() + "/";
    for (std::size_t i = 0; i < kDepth; ++i)
        folder += "d/";
    for (const bool byText : { false, true }) {
        std::optional<std::vector<std::string>> withoutWorkers;
        for (const char* workers : { "0", "4" }) {
            SCOPED_TRACE(std::string(byText ? "text" : "names") + ", workers: " + workers);
            Program program({ KELVANE_CLI_BINARY, "--base", tree.root(), byText ? "--text" : "--masks",
                byText ? "needle" : "leaf.txt", "--workers", workers });
            const std::vector<std::string> lines = splitLines(program.readAll());
            ASSERT_TRUE(program.wait()) << "it did not end";
            EXPECT_EQ(program.termSignal, 0);
            EXPECT_EQ(program.exitCode, 0) << program.err();
            EXPECT_EQ(program.err().rfind("   1 - found\nTime: ", 0), 0u) << program.err();
            ASSERT_EQ(lines.size(), 2u) << "a title row and one result";
            std::vector<std::string> row = splitFields(lines[1]);
            ASSERT_EQ(row.size(), 10u);
            EXPECT_EQ(row[0], "1");
            EXPECT_EQ(row[1], "      leaf");
            EXPECT_EQ(row[2], ".txt");
            EXPECT_EQ(row[3].size(), tree.root().size() + 1 + 2 * kDepth);
            EXPECT_TRUE(row[3] == folder) << "not the root followed by " << kDepth << " times \"d/\"";
            EXPECT_EQ(row[4], "16");
            EXPECT_EQ(row[9], byText ? "the word: needle" : "");
            row.erase(row.begin() + 8);
            if (withoutWorkers) {
                EXPECT_TRUE(row == *withoutWorkers) << "the row differs with workers";
            } else {
                withoutWorkers = row;
            }
        }
    }
}

// A low limit on open files (ulimit -n) leaves the walk fewer folders to hold open: it opens the others again when
// it comes back to them, and still reaches every folder of a tree deeper than the limit, with and without threads
// reading ahead.
TEST(CliProcess, ALowLimitOnOpenFilesStillReachesTheWholeTree)
{
    TempTree tree;
    std::vector<std::string> names;
    for (int depth = 1; depth <= 100; ++depth)
        names.push_back("d" + std::to_string(depth));
    std::map<std::size_t, std::vector<TempTree::ChainEntry>> files;
    for (const std::size_t depth : { 10u, 50u, 100u })
        files[depth].push_back({ "leaf-" + std::to_string(depth) + ".txt", "a needle" });
    tree.addChain("", names, files);

    const struct {
        rlim_t limit;
        std::vector<std::string> args;
        std::size_t rows;
    } cases[] = {
        { 16, { "--masks", "*" }, 103 },
        { 40, { "--masks", "*" }, 103 },
        { 16, { "--masks", "*.txt", "--text", "needle", "--workers", "0" }, 3 },
        { 16, { "--masks", "*.txt", "--text", "needle", "--workers", "2" }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.args.size() << " arguments");
        const ChildResult run = testing::RunCaptured(
            [&] {
                const struct rlimit limit { c.limit, c.limit };
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return 124;
                std::vector<std::string> storage {
                    "kelvane", "--quiet", "--show-errors", "--paths", "--base", tree.root()
                };
                storage.insert(storage.end(), c.args.begin(), c.args.end());
                return runCommandLine(std::move(storage));
            },
            600);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(splitLines(run.out).size(), c.rows) << run.out;
    }
}

// Threads reading ahead under a low limit on open files never cost a result: what they cannot open the walk opens
// itself, and they take no handle the walk needs. Every file holding the text is listed, the same rows for every
// number of workers, two files side by side and a chain of 2,000 folders alike.
TEST(CliProcess, ALowLimitOnOpenFilesLosesNoTextResultWithWorkers)
{
    TempTree side { ContentItem("a.txt", "a needle"), ContentItem("b.txt", "another needle") };
    TempTree chain;
    std::vector<std::string> names(2000, "d");
    std::map<std::size_t, std::vector<TempTree::ChainEntry>> files;
    for (std::size_t depth = 1; depth <= 2000; depth += 100)
        files[depth].push_back({ "at-" + std::to_string(depth) + ".txt", "a needle" });
    files[2000].push_back({ "last.txt", "the last needle" });
    chain.addChain("", names, files);

    // The handles left to open beyond standard input, output and error, as `ulimit -n 5` leaves two to a program
    // started from a shell.
    const struct {
        const TempTree* tree;
        rlim_t left;
        std::size_t rows;
    } cases[] = {
        { &side, 2, 2 },
        { &side, 5, 2 },
        { &chain, 5, 21 },
        { &chain, 13, 21 },
        { &chain, 61, 21 },
        { &chain, 197, 21 },
    };
    for (const auto& c : cases) {
        std::optional<std::string> withoutWorkers;
        for (const char* workers : { "0", "2", "8" }) {
            SCOPED_TRACE(::testing::Message() << c.left << " handles left, " << c.rows << " rows, " << workers
                                              << " workers");
            const ChildResult run = testing::RunCaptured(
                [&] {
                    // Only the three standard handles stay open in the child, as in a program a shell starts.
                    if (::close_range(3, ~0U, 0) != 0)
                        return 123;
                    const struct rlimit limit { 3 + c.left, 3 + c.left };
                    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                        return 124;
                    return runCommandLine({ "kelvane", "--quiet", "--show-errors", "--paths", "--base",
                        c.tree->root(), "--text", "needle", "--workers", workers });
                },
                600);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(splitLines(run.out).size(), c.rows) << run.out;
            if (withoutWorkers)
                EXPECT_EQ(run.out, *withoutWorkers) << "the rows differ with workers";
            else
                withoutWorkers = run.out;
        }
    }
}

// A folder others may list but not enter (mode 744): its entries are listed with their names, and the values their
// status would give are left out: empty cells, and null in JSON.
TEST(CliProcess, EntriesOfAFolderListedButNotEnteredAreListedWithoutTheirValues)
{
    TempTree tree { FileItem("listonly/a.txt", 10), FileItem("listonly/sub/inner.txt"), FileItem("open.txt", 3) };
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("listonly").c_str(), 0744), 0);
    const auto runAsNobody = [&](std::vector<std::string> storage) {
        return testing::RunCaptured(
            [&] {
                if (!testing::DropPrivileges())
                    return 99;
                ::setenv("TZ", "UTC", 1);
                ::tzset();
                return runCommandLine(std::move(storage));
            },
            60);
    };

    const ChildResult rows = runAsNobody({ "kelvane-cli", "--base", tree.root(), "--show-errors", "-q" });
    EXPECT_EQ(rows.exitCode, 1) << "the folder inside could not be listed: " << rows.err;
    EXPECT_EQ(rows.err, "kelvane-cli: " + tree.path("listonly/sub") + "/: Permission denied\n");
    std::map<std::string, ResultLine> byPath;
    for (const ResultLine& line : parseOutput(rows.out))
        byPath[line.path()] = line;
    ASSERT_EQ(byPath.size(), 4u) << rows.out;
    const ResultLine& unknownFile = byPath[tree.path("listonly/a.txt")];
    EXPECT_EQ(unknownFile.size + unknownFile.attr + unknownFile.modified + unknownFile.created + unknownFile.accessed, "");
    const ResultLine& unknownFolder = byPath[tree.path("listonly/sub")];
    EXPECT_EQ(unknownFolder.size, "<Dir>");
    EXPECT_EQ(unknownFolder.attr + unknownFolder.modified, "");
    const ResultLine& known = byPath[tree.path("open.txt")];
    EXPECT_EQ(known.size, "3");
    EXPECT_FALSE(known.modified.empty());

    const ChildResult json = runAsNobody({ "kelvane-cli", "--base", tree.path("listonly"), "--json" });
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
        "{\"path\":\"" + tree.path("listonly/a.txt") + "\",\"name\":\"a\",\"extension\":\".txt\",\"folder\":\""
            + tree.path("listonly") + "/\",\"size\":null,\"attributes\":null,\"modified\":null,\"created\":null,"
            "\"accessed\":null}\n"
            "{\"path\":\"" + tree.path("listonly/sub") + "\",\"name\":\"sub\",\"extension\":\"\",\"folder\":\""
            + tree.path("listonly") + "/\",\"size\":-3,\"attributes\":null,\"modified\":null,\"created\":null,"
            "\"accessed\":null}\n");
}

// -h and -V answer without --cli and never start the window, even where one could be shown.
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

    Program found({ KELVANE_CLI_BINARY, "--paths", "--text-file", texts + "/long.in", "--exclude", texts, tree.root() });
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
