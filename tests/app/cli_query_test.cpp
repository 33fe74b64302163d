// Queries through the command line, beside ugrep's --bool --files on the same tree where it means the same.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "query_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ContentItem;
using testing::TempTree;

std::set<std::string> namesOf(const std::string& paths, const std::string& root)
{
    std::set<std::string> names;
    for (const std::string& line : splitLines(paths)) {
        if (line.rfind(root + "/", 0) == 0)
            names.insert(line.substr(root.size() + 1));
        else
            names.insert("(outside the tree) " + line);
    }
    return names;
}

TEST(CommandLineQueries, TheTableFindsItsFilesAndUgrepAgreesWhereItMeansTheSame)
{
    TempTree tree;
    testing::AddQueryTree(tree);
    int compared = 0;
    for (const testing::QueryCase& c : testing::QueryCases()) {
        SCOPED_TRACE(std::string(c.query) + (c.caseSensitive ? " (case)" : "") + (c.wholeWords ? " (words)" : ""));
        std::vector<std::string> args { "--quiet", "--paths", "--query", c.query, "--base", tree.root() };
        if (c.caseSensitive)
            args.push_back("--case-sensitive");
        if (c.wholeWords)
            args.push_back("--words");
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(namesOf(run.out, tree.root()), c.files);
        if (c.notLikeUgrep != nullptr)
            continue;
        std::vector<std::string> ugrep { "ugrep", "--bool", "--files", "-l", "-r" };
        if (!c.caseSensitive)
            ugrep.push_back("-i");
        if (c.wholeWords)
            ugrep.push_back("-w");
        ugrep.insert(ugrep.end(), { "--", c.query, tree.root() });
        EXPECT_EQ(namesOf(runProgram(ugrep), tree.root()), c.files) << "ugrep differs";
        ++compared;
    }
    EXPECT_GE(compared, 25);
}

TEST(CommandLineQueries, MalformedQueriesAreRefusedWithTheirMessageAndStatus2)
{
    TempTree tree { ContentItem("a.txt", "a b\n") };
    for (const testing::RefusedQuery& c : testing::RefusedQueries()) {
        if (std::string(c.query).find_first_not_of(' ') == std::string::npos)
            continue; // blank: the search runs without a text, as with --text
        SCOPED_TRACE(c.query);
        const ChildResult run = runCli({ "--query", c.query, "--base", tree.root() });
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("kelvane: --query '") + c.query + "': " + c.message + "\n");
    }
}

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
