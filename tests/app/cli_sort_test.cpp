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

} // namespace
} // namespace kelvane
