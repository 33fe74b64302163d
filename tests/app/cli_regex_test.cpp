// Regular expressions through the command line, beside rg -U -P and grep -P on the same tree where they mean the
// same.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "regex_cases.h"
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

std::vector<std::string> peerOptions(const testing::RegexCase& c)
{
    std::vector<std::string> options;
    if (!c.caseSensitive)
        options.push_back("-i");
    if (c.wholeWords)
        options.push_back("-w");
    return options;
}

TEST(CommandLineRegex, TheTableFindsItsFilesAndRipgrepAndGrepAgreeWhereTheyMeanTheSame)
{
    TempTree tree;
    testing::AddRegexTree(tree);
    int comparedRg = 0;
    int comparedGrep = 0;
    for (const testing::RegexCase& c : testing::RegexCases()) {
        SCOPED_TRACE(std::string(c.pattern) + (c.caseSensitive ? " (case)" : "") + (c.wholeWords ? " (words)" : ""));
        std::vector<std::string> args { "--quiet", "--paths", "--regex", c.pattern, "--base", tree.root() };
        if (c.caseSensitive)
            args.push_back("--case-sensitive");
        if (c.wholeWords)
            args.push_back("--words");
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(namesOf(run.out, tree.root()), c.files);
        if (c.notLikeRg == nullptr) {
            std::vector<std::string> rg { "rg", "-U", "-P", "-l", "--no-config", "--hidden", "--no-ignore" };
            const std::vector<std::string> options = peerOptions(c);
            rg.insert(rg.end(), options.begin(), options.end());
            rg.insert(rg.end(), { "--", c.pattern, tree.root() });
            EXPECT_EQ(namesOf(runProgram(rg), tree.root()), c.files) << "rg differs";
            ++comparedRg;
        }
        if (c.notLikeGrep == nullptr) {
            // grep reads the text as UTF-8 only in a UTF-8 locale.
            std::vector<std::string> grep { "env", "LC_ALL=C.UTF-8", "grep", "-P", "-l", "-r" };
            const std::vector<std::string> options = peerOptions(c);
            grep.insert(grep.end(), options.begin(), options.end());
            grep.insert(grep.end(), { "--", c.pattern, tree.root() });
            EXPECT_EQ(namesOf(runProgram(grep), tree.root()), c.files) << "grep differs";
            ++comparedGrep;
        }
    }
    EXPECT_GE(comparedRg, 20);
    EXPECT_GE(comparedGrep, 15);
}

TEST(CommandLineRegex, MalformedPatternsAreRefusedWithPcreMessageAndStatus2)
{
    TempTree tree { ContentItem("a.txt", "(a\n") };
    for (const testing::RefusedRegex& c : testing::RefusedRegexes()) {
        SCOPED_TRACE(c.pattern);
        const ChildResult run = runCli({ "--regex", c.pattern, "--base", tree.root() });
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("kelvane: --regex '") + c.pattern + "': " + c.message + "\n");
    }
    // The pattern read from a file is named by its option.
    TempTree file { ContentItem("pattern.txt", "(a") };
    const ChildResult run
        = runCli({ "--text-file", file.path("pattern.txt"), "--mode", "regex", "--base", tree.root() });
    EXPECT_EQ(run.exitCode, 2);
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
        EXPECT_EQ(namesOf(run.out, tree.root()), std::set<std::string> { "b_next.txt" });
        EXPECT_EQ(
            run.err, "kelvane: 1 files cut short by the regular expression's match limit, counted as not matching\n");
    }
}

} // namespace
} // namespace kelvane
