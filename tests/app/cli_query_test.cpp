// Queries through the command line: one read from a file, the hits in JSON and the options that contradict each
// other (the table of queries runs in cli_text_mode_test.cpp).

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

TEST(CommandLineQueries, TextFileWithModeReadsAQueryAndJsonCarriesEveryHit)
{
    TempTree tree { ContentItem("a.txt", "pay the invoice for 2026\n"), ContentItem("b.txt", "invoice only\n"),
        ContentItem("query.txt", "2026 invoice") };
    const ChildResult run = runCli({ "--quiet", "--json", "--text-file", tree.path("query.txt"), "--mode", "query",
        "--masks", "a.txt;b.txt", "--base", tree.root() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NE(lines[0].find("\"preview\":\"pay the invoice for 2026\\n\",\"hit_start\":20,\"hit_length\":4,"
                            "\"hits\":[{\"start\":20,\"length\":4},{\"start\":8,\"length\":7}]"),
        std::string::npos)
        << lines[0];
    // A literal text has no "hits": its output stays as it was.
    const ChildResult text
        = runCli({ "--quiet", "--json", "--text", "invoice", "--masks", "b.txt", "--base", tree.root() });
    EXPECT_NE(text.out.find("\"hit_start\":0,\"hit_length\":7}\n"), std::string::npos) << text.out;
}

TEST(CommandLineQueries, ContradictoryOrPointlessModeOptions)
{
    TempTree tree { ContentItem("a.txt", "a\n") };
    const ChildResult both = runCli({ "--query", "a", "--mode", "regex", "--base", tree.root() });
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--mode contradicts --query"), std::string::npos) << both.err;
    const ChildResult twice = runCli({ "--query", "a", "--text", "b", "--base", tree.root() });
    EXPECT_EQ(twice.exitCode, 2);
    const ChildResult unknown = runCli({ "--text-file", tree.path("a.txt"), "--mode", "glob", "--base", tree.root() });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("--mode 'glob': text, query or regex is needed"), std::string::npos) << unknown.err;
    const ChildResult words = runCli({ "--quiet", "--words", "--base", tree.root() });
    EXPECT_EQ(words.exitCode, 0);
    EXPECT_NE(words.err.find("warning: --words has no effect without --text"), std::string::npos) << words.err;
}

} // namespace
} // namespace kelvane
