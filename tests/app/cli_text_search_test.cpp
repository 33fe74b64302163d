// Text search through the command line: previews last on each line, blank and long texts, the system's code page
// and texts that are not UTF-8.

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

// Text search: the preview is the last field of each line, with no TAB after it.

TEST(CommandLineText, FilesHoldingTheTextWithTheirPreviewLast)
{
    TempTree tree { ContentItem("a.txt", "say hello\tworld\r\nline two"), ContentItem("b.txt", "nothing"),
        ContentItem("sub/c.txt", "HELLO"), FolderItem("hello"), ContentItem("straße.txt", "Die Straße") };
    struct Case {
        std::vector<std::string> switches;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        // Tabs and line breaks of the preview show as blanks: each result stays one line of fields.
        { { "--text", "hello" }, { { "a.txt", "say hello world  line two" }, { "sub/c.txt", "HELLO" } } },
        { { "--text", "hello", "--case-sensitive" }, { { "a.txt", "say hello world  line two" } } },
        { { "--text", "STRASSE" }, { { "straße.txt", "Die Straße" } } },
        // The text is searched as typed, blanks included.
        { { "--text", " hello" }, { { "a.txt", "say hello world  line two" } } },
        { { "--text", "absent" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.switches));
        std::vector<std::string> args { "--cli", "--base", tree.root() };
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ChildResult run = runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(parseTextOutput(run.out, tree.root()), c.expected);
        EXPECT_EQ(run.err.rfind("   " + std::to_string(c.expected.size()) + " - found\n", 0), 0u) << run.err;
    }
}

TEST(CommandLineText, BlankOrTooLongTextSearchesWithoutIt)
{
    TempTree tree { ContentItem("a.txt", std::string(kTextBlockSize, 'x')), FolderItem("d") };
    const std::set<std::string> everything { "a.txt", "d" };
    struct Case {
        std::string text;
        bool textSearch;
        bool message;
    };
    const Case cases[] = {
        { "   ", false, false },
        { std::string(kTextBlockSize + 1, 'x'), false, true },
        // A text of exactly one block is searched.
        { std::string(kTextBlockSize, 'x'), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--text", c.text });
        ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 200);
        EXPECT_EQ(run.err.find("Exception. Buffer too small.\n") != std::string::npos, c.message)
            << run.err.substr(0, 200);
        if (c.textSearch) {
            const auto previews = parseTextOutput(run.out, tree.root());
            ASSERT_EQ(previews.size(), 1u);
            EXPECT_EQ(previews.begin()->first, "a.txt");
        } else {
            EXPECT_EQ(relativePaths(parseOutput(run.out), tree.root()), everything);
        }
    }
}

TEST(CommandLineText, SystemCodePageDecidesHowFilesAreRead)
{
    // One file in Windows code page 1251 and one in 1252. On a 1251 system the first is searched as it is, byte by
    // byte; on a 1252 system it is a 1252 file, which cannot hold Cyrillic letters at all. On a UTF-8 system both
    // are read as ISO-8859-1, where the byte of "€" is a control character.
    TempTree tree { ContentItem("ru.txt", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"),
        ContentItem("euro.txt", "5 \x80") };
    struct Case {
        const char* codePage;
        std::vector<std::string> switches;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { "1251", { "--text", "привет" }, { { "ru.txt", "Привет, мир" } } },
        { "1252", { "--text", "привет" }, {} },
        { "1252", { "--text", "привет", "--try-utf8" }, {} },
        { "1252", { "--text", "€" }, { { "euro.txt", "5 €" } } },
        { "1252", { "--text", "€", "--try-utf8" }, { { "euro.txt", "5 €" } } },
        { "65001", { "--text", "€" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("code page ") + c.codePage + " " + ::testing::PrintToString(c.switches));
        std::vector<std::string> args { "--cli", "--base", tree.root() };
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ChildResult run = runCli(args, { { "KELVANE_CODEPAGE", c.codePage } });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(parseTextOutput(run.out, tree.root()), c.expected);
    }
}

TEST(CommandLineText, TextThatIsNotUtf8IsSearchedAsTyped)
{
    // It cannot be upper-cased, so letter case counts; files under an unknown encoding tag are searched as read.
    TempTree tree { ContentItem("lower.txt",
                        "{%encoding raw}ab\xFF"
                        "cd"),
        ContentItem("upper.txt",
            "{%encoding raw}AB\xFF"
            "CD") };
    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--text",
        "ab\xFF"
        "cd" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(parseTextOutput(run.out, tree.root()),
        (std::map<std::string, std::string> { { "lower.txt",
            "{%encoding raw}ab\xFF"
            "cd" } }));
}

} // namespace
} // namespace kelvane
