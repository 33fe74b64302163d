// The files a pattern matches, next to those that `rg -U -P -l` (valid UTF-8: the whole file is one text) and
// `grep -P -l` (text that is not UTF-8: grep lets no pattern match such bytes, as the matcher does) list for the
// same files. rg's own PCRE2 is older than the handling of bad UTF-8, so it gets only valid text. grep reads a file
// line by line without the line break and gives \w, \d and \s their ASCII meaning (its \S even fails on "é"), so
// its patterns here keep away from both.
#include "content/regex_matcher.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "temp_tree.h"

extern char** environ;

namespace kelvane {
namespace {

struct ProgramRun {
    bool started = false;
    int exitCode = -1;
    std::string out;
};

// Runs `argv` (found on PATH) with `extraEnvironment` added to ours and returns what it wrote to standard output.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    ProgramRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.started = run.exitCode != 127;
    return run;
}

bool programRuns(const std::string& name) { return runProgram({ name, "--version" }, {}).exitCode == 0; }

std::set<std::string> linesOf(const std::string& out, const std::string& prefix)
{
    std::set<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.starts_with(prefix))
            line.erase(0, prefix.size());
        if (!line.empty())
            lines.insert(line);
        at = end + 1;
    }
    return lines;
}

struct Fixture {
    std::string path;
    std::string content;
};

void addFiles(testing::TempTree& tree, const std::vector<Fixture>& files)
{
    for (const Fixture& file : files) {
        testing::TreeItem item;
        item.path = file.path;
        item.content = file.content;
        tree.add(item);
    }
}

struct PeerCase {
    std::string pattern;
    bool caseSensitive;
    bool wholeWords;
};

std::string describe(const PeerCase& c)
{
    return "'" + c.pattern + "'" + (c.caseSensitive ? "" : " -i") + (c.wholeWords ? " -w" : "");
}

std::string describe(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text.empty() ? "(none)" : text;
}

std::set<std::string> ourFiles(const testing::TempTree& tree, const std::vector<Fixture>& files, const PeerCase& c)
{
    std::string error;
    std::optional<TRegexMatcher> matcher = TRegexMatcher::Compile(c.pattern, c.caseSensitive, c.wholeWords, &error);
    EXPECT_TRUE(matcher.has_value()) << error;
    std::set<std::string> names;
    for (const Fixture& file : files) {
        std::ifstream in(tree.path(file.path), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (matcher && matcher->Match(text).Outcome == RegexOutcome::Matched)
            names.insert(file.path);
    }
    return names;
}

TEST(RegexMatcherPeers, SameFilesAsRipgrepInMultilineMode)
{
    if (!programRuns("rg"))
        GTEST_SKIP() << "rg is not installed";
    const std::vector<Fixture> files = {
        { "a.txt", "invoice 2026\norder 123456\n" },
        { "b.txt", "receipt only\nfoo\nbar\n" },
        { "c.txt", "foo bar\ntotal\n" },
        { "d.txt",
            "\xC3\x89"
            "cole de musique\nSTRA\xE1\xBA\x9E"
            "E\n" },
        { "e.txt", "STRASSE\ncatalog 12345\n" },
        { "f.txt", "the cat sat\ncolour   red\n2026-01\n" },
        { "g.txt", "begin\nmiddle\nfinish" },
        { "h.txt", "a\nb\nx\r\n" },
        { "i.txt", "" },
        { "j.txt",
            "\xC3\x89"
            "COLE ABC\n\xD0\x94\xD0\xBE\xD0\xBC \xCE\xA3"
            "\n" },
        { "k.txt", "order 1234567\ncats and dogs\n" },
    };
    testing::TempTree tree;
    addFiles(tree, files);
    const PeerCase cases[] = {
        { "invoice", true, false },
        { "order [0-9]{6}", true, false },
        { "order [0-9]{6}\\b", true, false },
        { "invoice|receipt|refund", true, false },
        { "foo\\nbar", true, false },
        { "foo.bar", true, false },
        { "foo\\s+bar", true, false },
        { "^total$", true, false },
        { "x$", true, false },
        { "x\\r$", true, false },
        { "a\\n^b$", true, false },
        { "(?s)begin.*finish", true, false },
        { "begin.*finish", true, false },
        { "finish\\z", true, false },
        { "\xC3\xA9"
          "cole",
            false, false },
        { "stra\xC3\x9F"
          "e",
            false, false },
        { "strasse", false, false },
        { "\xCF\x83", false, false },
        { "^\\w+ \\w$", true, false },
        { "cat", true, true },
        { "cat", true, false },
        { "cats?", true, true },
        { "\\d{4}", true, true },
        { "\\d{4}-\\d{2}", true, false },
        { "colou?r\\s+\\w+", true, false },
        { "[[:upper:]]{3}", true, false },
        { "^$", true, false },
        { "(\\w)\\1", true, false },
        { "(?<=or)der", true, false },
        { "\xC3\x89"
          "COLE",
            true, true },
    };
    std::vector<std::string> paths;
    for (const Fixture& file : files)
        paths.push_back(file.path);
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(describe(c));
        std::vector<std::string> argv = { "rg", "--no-config", "--no-messages", "-U", "-P", "-l", "-a" };
        if (!c.caseSensitive)
            argv.push_back("-i");
        if (c.wholeWords)
            argv.push_back("-w");
        argv.insert(argv.end(), { "-e", c.pattern, "--" });
        for (const std::string& path : paths)
            argv.push_back(tree.path(path));
        const ProgramRun rg = runProgram(argv, {});
        ASSERT_TRUE(rg.exitCode == 0 || rg.exitCode == 1) << "rg ended with " << rg.exitCode;
        const std::set<std::string> theirs = linesOf(rg.out, tree.root() + "/");
        const std::set<std::string> ours = ourFiles(tree, files, c);
        EXPECT_EQ(ours, theirs) << "ours: " << describe(ours) << "\nrg: " << describe(theirs);
    }
}

TEST(RegexMatcherPeers, SameFilesAsGrepOnTextThatIsNotUtf8)
{
    if (!programRuns("grep"))
        GTEST_SKIP() << "grep is not installed";
    const std::vector<Fixture> files = {
        { "a.txt",
            "ab\xFF"
            "cd\n" },
        { "b.txt", "caf\xE9 latin\n" },
        { "c.txt", "ok \xC3\xA9t\xC3\xA9 \xFF\n" },
        { "d.txt", "half \xE2\x82 euro\n" },
        { "e.txt", "clean text\n" },
    };
    testing::TempTree tree;
    addFiles(tree, files);
    const PeerCase cases[] = {
        { "b.c", true, false },
        { "cd", true, false },
        { "caf.", true, false },
        { "caf", true, true },
        { "[a-z]+ [a-z]", true, false },
        { "\xC3\xA9t\xC3\xA9", true, false },
        { "\xC3\x89T\xC3\x89", false, false },
        { "[^a]c", true, false },
        { "half .", true, false },
        { "half \\S+ euro", true, false },
        { "latin$", true, false },
        { "^\\S+$", true, false },
        { "text", true, true },
    };
    std::vector<std::string> paths;
    for (const Fixture& file : files)
        paths.push_back(file.path);
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(describe(c));
        std::vector<std::string> argv = { "grep", "-P", "-l", "-a" };
        if (!c.caseSensitive)
            argv.push_back("-i");
        if (c.wholeWords)
            argv.push_back("-w");
        argv.insert(argv.end(), { "-e", c.pattern, "--" });
        for (const std::string& path : paths)
            argv.push_back(tree.path(path));
        // grep reads UTF-8 only in a UTF-8 locale.
        const ProgramRun grep = runProgram(argv, { "LC_ALL=C.UTF-8" });
        ASSERT_TRUE(grep.exitCode == 0 || grep.exitCode == 1) << "grep ended with " << grep.exitCode;
        const std::set<std::string> theirs = linesOf(grep.out, tree.root() + "/");
        const std::set<std::string> ours = ourFiles(tree, files, c);
        EXPECT_EQ(ours, theirs) << "ours: " << describe(ours) << "\ngrep: " << describe(theirs);
    }
}

} // namespace
} // namespace kelvane
