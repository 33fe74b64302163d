// The tables of every text mode through the command line, beside the mode's peers on the same tree where they mean
// the same (ugrep --bool --files for a query; rg -U -P and grep -P for a regular expression), and the texts it
// refuses.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "temp_tree.h"
#include "text_mode_tables.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::ContentItem;
using testing::TempTree;
using testing::TextCase;
using testing::TextModeTable;

/// A program that answers a mode's texts as the command line does, with the switches of a case.
struct Peer {
    const char* name;
    /// The case's reason for this peer to find other files.
    const char* TextCase::*notLike;
    /// The command before the letter-case and word options; the text and the tree follow them.
    std::vector<std::string> command;
    /// The fewest cases of the table it must be compared on.
    int atLeast;
};

std::vector<Peer> peersOf(TTextMode mode)
{
    if (mode == TTextMode::Query)
        return { { "ugrep", &TextCase::notLikePeer, { "ugrep", "--bool", "--files", "-l", "-r" }, 25 } };
    // grep reads the text as UTF-8 only in a UTF-8 locale.
    return {
        { "rg", &TextCase::notLikePeer, { "rg", "-U", "-P", "-l", "--no-config", "--hidden", "--no-ignore" }, 20 },
        { "grep", &TextCase::notLikeSecondPeer, { "env", "LC_ALL=C.UTF-8", "grep", "-P", "-l", "-r" }, 15 },
    };
}

class CommandLineTextModes : public ::testing::TestWithParam<TextModeTable> { };

TEST_P(CommandLineTextModes, TheTableFindsItsFilesAndThePeersAgreeWhereTheyMeanTheSame)
{
    const TextModeTable& mode = GetParam();
    TempTree tree;
    mode.addTree(tree);
    const std::vector<Peer> peers = peersOf(mode.mode);
    std::vector<int> compared(peers.size(), 0);
    for (const TextCase& c : mode.cases()) {
        SCOPED_TRACE(testing::CaseTrace(c));
        std::vector<std::string> args { "--quiet", "--paths", mode.option, c.text, "--base", tree.root() };
        if (c.caseSensitive)
            args.push_back("--case-sensitive");
        if (c.wholeWords)
            args.push_back("--words");
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(pathsBelow(run.out, tree.root()), c.files);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (c.*peers[i].notLike != nullptr)
                continue;
            std::vector<std::string> peer = peers[i].command;
            if (!c.caseSensitive)
                peer.push_back("-i");
            if (c.wholeWords)
                peer.push_back("-w");
            peer.insert(peer.end(), { "--", c.text, tree.root() });
            EXPECT_EQ(pathsBelow(runProgram(peer), tree.root()), c.files) << peers[i].name << " differs";
            ++compared[i];
        }
    }
    for (std::size_t i = 0; i < peers.size(); ++i)
        EXPECT_GE(compared[i], peers[i].atLeast) << peers[i].name;
}

TEST_P(CommandLineTextModes, MalformedTextsAreRefusedWithTheirMessageAndStatus2)
{
    const TextModeTable& mode = GetParam();
    TempTree tree { ContentItem("a.txt", "(a a b\n") };
    for (const testing::RefusedText& c : mode.refused()) {
        if (std::string(c.text).find_first_not_of(' ') == std::string::npos)
            continue; // blank: the search runs without a text, as with --text
        SCOPED_TRACE(c.text);
        const ChildResult run = runCli({ mode.option, c.text, "--base", tree.root() });
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("kelvane: ") + mode.option + " '" + c.text + "': " + c.message + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CommandLineTextModes, ::testing::ValuesIn(testing::TextModeTables()), testing::TextModeName());

} // namespace
} // namespace kelvane
