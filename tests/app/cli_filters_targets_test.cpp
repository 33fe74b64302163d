// The filter options of the command line, and its target mode.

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
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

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

} // namespace
} // namespace kelvane
