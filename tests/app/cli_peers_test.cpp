// The front end beside find and grep on the same trees: the names it lists and the files it finds by their text.

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runs.h"
#include "content/upper_case.h"
#include "content/utf8.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::LinkItem;

std::string groupedDigits(std::string text)
{
    std::erase(text, ' ');
    return text;
}

/// Fails the test with a few of the paths that one set holds and the other does not.
void expectSamePaths(const std::set<std::string>& expected, const std::set<std::string>& got, const char* peer)
{
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " not found, e.g. " << missing.front();
    EXPECT_TRUE(extra.empty()) << extra.size() << " found beyond " << peer << "'s, e.g. " << extra.front();
}

// A tree of headers as a system keeps them: folders of folders, names in either case, hidden ones, a folder whose
// name matches, links to a file, to a folder and to nothing. Every name find matches, the front end lists, and the
// sizes it shows are those of what the names lead to.
TEST(CommandLineAgainstFind, FindsTheSameHeadersAsFind)
{
    TempTree tree { FileItem("stdio.h", 1200), FileItem("UPPER.H", 7), FileItem("vector.hpp", 300),
        FileItem("source.c", 40), FileItem(".hidden.h", 3), FileItem("with blank.h", 11), FolderItem("folder.h"),
        FileItem("folder.h/inner.h", 5), LinkItem("link.h", "stdio.h"), LinkItem("dangling.h", "missing.h"),
        LinkItem("linked.h", "sys"), FileItem("sys/types.h", 4096), FileItem("sys/deep/er/still.h", 65536),
        FileItem("sys/deep/er/notes.txt", 9) };
    for (int folder = 0; folder < 8; ++folder) {
        for (int file = 0; file < 15; ++file) {
            const std::string path = "lib" + std::to_string(folder) + "/sub/header" + std::to_string(file);
            tree.add(FileItem(path + (file % 3 == 0 ? ".H" : ".h"), static_cast<std::uint64_t>(folder * 1000 + file)));
            tree.add(FileItem(path + ".cpp", 1));
        }
    }

    const std::vector<std::string> findLines = splitLines(runProgram({ "find", tree.root(), "-iname", "*.h" }));
    const std::set<std::string> expected(findLines.begin(), findLines.end());
    ASSERT_EQ(expected.size(), 11u + 8 * 15) << "find sees another tree";

    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*.h" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ResultLine> results = parseOutput(run.out);
    std::set<std::string> got;
    for (const ResultLine& line : results)
        got.insert(line.path());
    EXPECT_EQ(got.size(), results.size()) << "a path was listed twice";
    expectSamePaths(expected, got, "find");
    EXPECT_EQ(run.err.rfind("   " + std::to_string(results.size()) + " - found\n", 0), 0u) << run.err;

    // Sizes agree with stat, following links; a link that leads nowhere describes itself.
    for (const ResultLine& line : results) {
        struct stat target {};
        if (::stat(line.path().c_str(), &target) != 0) {
            ASSERT_EQ(::lstat(line.path().c_str(), &target), 0) << line.path();
        }
        if (S_ISDIR(target.st_mode)) {
            EXPECT_EQ(line.size, "<Dir>") << line.path();
        } else {
            EXPECT_EQ(groupedDigits(line.size), std::to_string(target.st_size)) << line.path();
        }
    }
}

// Among the files that are plain ASCII or valid UTF-8, the text search lists exactly those in which grep finds the
// text ignoring letter case: in any case, anywhere in the file (past the first block, across the boundary of two),
// beside other letters; files of another encoding and links, which grep -r does not follow, are left out of the
// comparison.
TEST(CommandLineAgainstGrep, TextSearchFindsWhatGrepFinds)
{
    constexpr std::size_t kBlock = 524288;
    TempTree tree { ContentItem("notice.txt", "Copyright 2013 the authors\n"),
        ContentItem("lower.md", "all rights held by the copyright holders"), ContentItem("UPPER", "COPYRIGHT"),
        ContentItem("mixed.txt", "CoPyRiGhT"), ContentItem("accents.txt", "\xC2\xA9 M\xC3\xBCller, copyright \xC3\xA7" "a"),
        ContentItem("glued.txt", "xxcopyrightxx"), ContentItem("none.txt", "no such word here"), FileItem("empty.txt"),
        ContentItem("split/near-end.txt", std::string(kBlock + 1000, 'x') + "copyright"),
        ContentItem("split/across.txt", std::string(kBlock - 4, 'x') + "copyright"),
        ContentItem("split/cut.txt", std::string(kBlock - 4, 'x') + "copy right"),
        ContentItem("deep/a/b/c/LICENSE", "Copyright (C) 2013"), ContentItem("latin1.txt", "\xA9 copyright"),
        LinkItem("link.txt", "notice.txt") };
    for (int i = 0; i < 24; ++i) {
        const std::string text = i % 2 == 0 ? "Part " + std::to_string(i) + ": copyright" : "part " + std::to_string(i);
        tree.add(ContentItem("docs/doc-" + std::to_string(i) + "/copyright", text));
    }

    auto isUtf8File = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        std::string bytes;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return IsValidUtf8(bytes);
    };

    std::set<std::string> expected;
    for (const std::string& path : splitLines(runProgram({ "grep", "-r", "-l", "-i", "-F", "copyright", tree.root() }))) {
        if (isUtf8File(path))
            expected.insert(path);
    }
    ASSERT_EQ(expected.size(), 9u + 12) << "grep sees another tree";

    const ChildResult run = runCli({ "--cli", "--base", tree.root(), "--masks", "*", "--text", "copyright" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> got;
    for (const auto& [path, preview] : parseTextOutput(run.out, "")) {
        EXPECT_NE(Utf8UpperCaseOrSame(preview).find("COPYRIGHT"), std::string::npos) << path;
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode) && isUtf8File(path))
            got.insert(path);
    }
    expectSamePaths(expected, got, "grep");
}

} // namespace
} // namespace kelvane
