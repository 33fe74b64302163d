// The trees the front end walks, compared with what find and grep give on them: exact paths, trees deeper than a
// path can be long, a chain of a hundred thousand folders, a low limit on open files, and folders listed but not
// entered. Every program is started with an argument vector.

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
                const struct rlimit limit {
                    c.limit, c.limit
                };
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return 124;
                std::vector<std::string> storage { "kelvane", "--quiet", "--show-errors", "--paths", "--base",
                    tree.root() };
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
            SCOPED_TRACE(
                ::testing::Message() << c.left << " handles left, " << c.rows << " rows, " << workers << " workers");
            const ChildResult run = testing::RunCaptured(
                [&] {
                    // Only the three standard handles stay open in the child, as in a program a shell starts.
                    if (::close_range(3, ~0U, 0) != 0)
                        return 123;
                    const struct rlimit limit {
                        3 + c.left, 3 + c.left
                    };
                    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                        return 124;
                    return runCommandLine({ "kelvane", "--quiet", "--show-errors", "--paths", "--base", c.tree->root(),
                        "--text", "needle", "--workers", workers });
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
    EXPECT_EQ(
        unknownFile.size + unknownFile.attr + unknownFile.modified + unknownFile.created + unknownFile.accessed, "");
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
            + tree.path("listonly")
            + "/\",\"size\":null,\"attributes\":null,\"modified\":null,\"created\":null,"
              "\"accessed\":null}\n"
              "{\"path\":\""
            + tree.path("listonly/sub") + "\",\"name\":\"sub\",\"extension\":\"\",\"folder\":\"" + tree.path("listonly")
            + "/\",\"size\":-3,\"attributes\":null,\"modified\":null,\"created\":null,"
              "\"accessed\":null}\n");
}

// -h and -V answer without --cli and never start the window, even where one could be shown.

} // namespace
} // namespace kelvane
