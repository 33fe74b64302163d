// Regular expressions through the command line: a pattern read from a file, the match in JSON and a file cut short
// (the table of patterns and the malformed ones run in cli_text_mode_test.cpp).

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ContentItem;
using testing::TempTree;

TEST(CommandLineRegex, APatternReadFromAFileIsNamedByItsOptionWhenRefused)
{
    TempTree tree { ContentItem("pattern.txt", "(a") };
    const ChildResult run
        = runCli({ "--text-file", tree.path("pattern.txt"), "--mode", "regex", "--base", tree.root() });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kelvane: --text-file: missing closing parenthesis at offset 2\n");
}

TEST(CommandLineRegex, JsonCarriesTheFirstMatch)
{
    TempTree tree { ContentItem("a.txt", "pay order 123456\nnow\n"), ContentItem("b.txt", "order 12\n") };
    const ChildResult run = runCli({ "--quiet", "--json", "--regex", "order \\d{6}\\nn", "--base", tree.root() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NE(lines[0].find("\"preview\":\"pay order 123456\\nnow\\n\",\"hit_start\":4,\"hit_length\":14,"
                            "\"hits\":[{\"start\":4,\"length\":14}]"),
        std::string::npos)
        << lines[0];
}

TEST(CommandLineRegex, AFileCutShortIsCountedOnStandardErrorAndTheSearchGoesOn)
{
    TempTree tree { ContentItem("a_slow.txt", std::string(100'000, 'a') + "b"), ContentItem("b_next.txt", "aaa\n") };
    for (const std::string threads : { "0", "4" }) {
        SCOPED_TRACE(threads);
        const ChildResult run
            = runCli({ "--quiet", "--paths", "--workers", threads, "--regex", "(a+)+$", "--base", tree.root() });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(pathsBelow(run.out, tree.root()), std::set<std::string> { "b_next.txt" });
        EXPECT_EQ(
            run.err, "kelvane: 1 files cut short by the regular expression's match limit, counted as not matching\n");
    }
}

} // namespace
} // namespace kelvane
