// The order of the command line's rows: names compared with only a-z folded, and each sort column.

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

// Many rows, written in batches while the walk goes on: names that are not UTF-8, a path of thousands of bytes,
// sizes that take groups and known times. The bytes are the same for every number of workers and with the listing
// index read back; sorted, the rows are the same rows; cut by --max-results, they are the first rows.
TEST(CommandLineRows, ManyRowsAreTheSameForEveryNumberOfWorkersSortedOrCut)
{
    TempTree tree;
    TempTree cache;
    std::string longFolder;
    for (int i = 0; i < 12; ++i)
        longFolder += std::string(200, static_cast<char>('a' + i)) + "/";
    for (int f = 0; f < 30; ++f) {
        for (int i = 0; i < 25; ++i) {
            const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(i) + (i % 4 == 0 ? "\xFF\xFE" : "")
                + ".t" + std::to_string(i % 3);
            tree.add(WithTimes(FileItem(name, static_cast<std::uint64_t>(1000003 * i)),
                1500000000 + 3601 * i + 86400 * f, 1400000000 + 61 * i));
        }
    }
    tree.add(WithTimes(FileItem(longFolder + "deep.bin", 123456789), 1600000000, 1600000000));
    // A folder whose cell is escaped, and a plain one after it.
    tree.add(FileItem("e\\f/x.t"));
    tree.add(FileItem("z/y.t"));
    // Listing a folder whose access time is not past its modification time moves the access time on, and whether a
    // run reads a folder's status before or after a thread ahead has listed it depends on the threads: the folders
    // are given an access time past their modification time and recent, which listing leaves as it is.
    const std::time_t now = std::time(nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
        if (!entry.is_directory() || entry.is_symlink())
            continue;
        const timespec times[2] = { { now - 60, 0 }, { 1600000000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0) << entry.path();
    }
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args { "--base", tree.root(), "--masks", "*" };
        args.insert(args.end(), extra.begin(), extra.end());
        const ChildResult result = runCli(args, { { "XDG_CACHE_HOME", cache.root() } });
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    const std::string rows = run({ "--no-index", "--workers", "0" });
    const std::vector<std::string> lines = splitLines(rows);
    // The title row, 750 files, 30 folders, the 12 folders of the long path and the file at its end, and the last
    // two folders with their files.
    ASSERT_EQ(lines.size(), 1u + 750 + 30 + 12 + 1 + 4);
    const std::vector<ResultLine> parsed = parseOutput(rows);
    const auto deep
        = std::find_if(parsed.begin(), parsed.end(), [](const ResultLine& line) { return line.ext == ".bin"; });
    ASSERT_NE(deep, parsed.end());
    EXPECT_EQ(deep->folder, tree.root() + "/" + longFolder);
    EXPECT_EQ(deep->size, "123 456 789");
    EXPECT_EQ(deep->modified, "2020.09.13 12:26:40");
    EXPECT_EQ(deep->accessed, "2020.09.13 12:26:40");
    const auto odd = std::find_if(parsed.begin(), parsed.end(),
        [](const ResultLine& line) { return line.name.ends_with("f24\xFF\xFE") && line.ext == ".t0"; });
    ASSERT_NE(odd, parsed.end());
    EXPECT_EQ(odd->size, "24 000 072");
    const auto folderOf = [&parsed](const std::string& name) {
        const auto line = std::find_if(parsed.begin(), parsed.end(),
            [&name](const ResultLine& l) { return l.name.ends_with(name) && l.ext == ".t"; });
        return line == parsed.end() ? std::string("(none)") : line->folder;
    };
    EXPECT_EQ(folderOf("x"), tree.root() + "/e\\\\f/");
    EXPECT_EQ(folderOf("y"), tree.root() + "/z/");

    for (const char* workers : { "1", "3", "8" }) {
        EXPECT_TRUE(run({ "--no-index", "--workers", workers }) == rows) << workers << " workers";
    }
    // The first run records the index, the second walks by it.
    EXPECT_TRUE(run({}) == rows);
    EXPECT_TRUE(run({ "--workers", "3" }) == rows);

    const std::string sorted = run({ "--no-index", "--sort", "7" });
    const std::vector<std::string> sortedLines = splitLines(sorted);
    ASSERT_EQ(sortedLines.size(), lines.size());
    const std::multiset<std::string> before(lines.begin() + 1, lines.end());
    const std::multiset<std::string> after(sortedLines.begin() + 1, sortedLines.end());
    EXPECT_TRUE(before == after);
    EXPECT_FALSE(sortedLines == lines);

    for (const char* workers : { "0", "8" }) {
        const std::vector<std::string> cut
            = splitLines(run({ "--no-index", "--workers", workers, "--max-results", "300" }));
        ASSERT_EQ(cut.size(), 301u) << workers << " workers";
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), lines.begin())) << workers << " workers";
    }
}

} // namespace
} // namespace kelvane
