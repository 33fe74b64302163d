#include "app/cli_options.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/cli_help.h"
#include "cli_runs.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using namespace cli_test;
using testing::LinkItem;

/// The paths of a run's result rows, as written (folder, name and extension put together).
std::set<std::string> writtenPaths(const ChildResult& run)
{
    // A set, because the order of the walk is not what these tests are about; rows with the same
    // path would merge.
    std::set<std::string> paths;
    for (const ResultLine& line : parseOutput(run.out))
        paths.insert(line.path());
    return paths;
}

TempTree conventionTree()
{
    // Two names look like options. "Hello" and "hello" tell a case-sensitive search from one that
    // ignores case. text.in serves as the text file and contains its own text, so the text
    // searches use the mask *.txt to keep it out.
    return TempTree { ContentItem("a.txt", "Hello"), ContentItem("sub/c.txt", "hello"), FileItem("b.doc"),
        FileItem("-dash.txt"), FileItem("--x.txt"), ContentItem("text.in", "Hello") };
}

// Run in the tree's root: with no folder the working folder is searched, and its paths are written relative.
TEST(CliOptions, ConventionsOfOtherFindTools)
{
    const TempTree tree = conventionTree();
    const std::string root = tree.root();
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> found;
    };
    // The expected paths repeat the base as typed: "." gives "./b.doc", the full root gives full
    // paths, and no folder gives bare names. The mask "C.TXT" finds c.txt, so masks ignore case.
    const Case cases[] = {
        { {}, { "a.txt", "sub", "sub/c.txt", "b.doc", "-dash.txt", "--x.txt", "text.in" } },
        { { "--masks", "*.txt", "--no-subfolders" }, { "a.txt", "-dash.txt", "--x.txt" } },
        { { "--masks=*.txt", "--no-subfolders" }, { "a.txt", "-dash.txt", "--x.txt" } },
        // FOLDER [MASKS] as arguments of their own.
        { { root, "*.doc" }, { root + "/b.doc" } },
        { { ".", "*.doc" }, { "./b.doc" } },
        { { "sub" }, { "sub/c.txt" } },
        { { "--no-subfolders", root + "/sub/", "c*" }, { root + "/sub/c.txt" } },
        // After "--" an argument that starts with "-" is a folder or masks; here a file, searched for.
        { { "--", "-dash.txt" }, { "-dash.txt" } },
        { { "--no-subfolders", "--", ".", "-*" }, { "./-dash.txt", "./--x.txt" } },
        // A value that starts with "--" is given after "=".
        { { "--masks=--x*" }, { "--x.txt" } },
        { { "--base=sub", "--masks", "C.TXT" }, { "sub/c.txt" } },
        // -s is --case-sensitive, and switches of one letter go together.
        { { "--masks", "*.txt", "--text", "Hello" }, { "a.txt", "sub/c.txt" } },
        { { "--masks", "*.txt", "-s", "--text", "Hello" }, { "a.txt" } },
        { { "--masks", "*.txt", "-qs", "--text=Hello" }, { "a.txt" } },
        { { "--masks", "*.txt", "--text-file", "text.in" }, { "a.txt", "sub/c.txt" } },
        { { "--masks", "*.txt", "--case-sensitive", "--text-file=text.in" }, { "a.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCliIn(root, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Matching the start covers --text=VALUE and --text-file as well.
        const bool withText
            = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) { return a.starts_with("--text"); });
        if (withText) {
            // The preview ends each row.
            std::set<std::string> found;
            for (const std::string& line : splitLines(run.out)) {
                const std::vector<std::string> f = splitFields(line);
                // The title row is told by its first column. Columns 3, 1 and 2 are folder, name
                // and extension, and substr(6) takes off the six blanks that the listing puts
                // before a name.
                if (f.size() == 10 && f[0] != "Nr\xE2\x96\xB3")
                    found.insert(f[3] + f[1].substr(6) + f[2]);
            }
            EXPECT_EQ(found, c.found);
        } else {
            EXPECT_EQ(writtenPaths(run), c.found);
        }
        // -q leaves standard error empty.
        const bool quiet = std::find(c.args.begin(), c.args.end(), "-qs") != c.args.end();
        // Both directions count: runs without -q must write their count to standard error.
        EXPECT_EQ(run.err.empty(), quiet) << run.err;
    }
}

TEST(CliOptions, RefusedArgumentsSayWhyAndSearchNothing)
{
    const TempTree tree = conventionTree();
    const std::string root = tree.root();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first rows show that an option is not taken as the value of the one before it. After "="
    // it would be, which is what the message of the first row suggests. Refusals for two options
    // that exclude each other are tried in both orders.
    const Case cases[] = {
        { { "--masks", "--no-files" }, "--masks needs a text, not the option --no-files (write --masks=--no-files" },
        { { "--text", "--", "." }, "--text needs a text, not the option --" },
        { { "--sort", "--json" }, "--sort needs a list of columns, not the option --json" },
        { { "--exclude" }, "--exclude needs a folder" },
        { { "--base", root, "--base", root }, "the base folder is given twice" },
        { { root, "--base", root }, "the base folder is given twice" },
        { { "--masks", "*", root, "*.txt" }, "the masks are given twice" },
        { { root, "*", "extra" }, "unknown argument: extra" },
        { { "--", root, "*", "--json" }, "unknown argument: --json" },
        { { "--no-files=yes" }, "--no-files takes no value" },
        { { "--colour=auto" }, "unknown argument: --colour" },
        { { "-x" }, "unknown argument: -x" },
        { { "-qx" }, "unknown argument: -qx" },
        { { "--json", "--paths" }, "--json cannot be combined with --paths or --print0" },
        { { "-0", "--json" }, "--json cannot be combined with --paths or --print0" },
        // Each one asks for another output: the one that wins would be a guess.
        { { "--paths", "--print0" }, "--paths cannot be combined with --print0" },
        { { "-0", "--paths" }, "--paths cannot be combined with --print0" },
        { { "--paths", "-q0" }, "--paths cannot be combined with --print0" },
        { { "--max-results", "0" }, "--max-results '0': a whole number from 1 is needed" },
        { { "--max-results=-1" }, "--max-results '-1': a whole number from 1 is needed" },
        { { "--max-results", "12x" }, "--max-results '12x': a whole number from 1 is needed" },
        { { "--max-results", "1", "--max-results", "2" }, "--max-results is given twice" },
        { { "--size", ">= 1 Mb", "--size=>= 2 Mb" }, "--size is given twice" },
        // Several columns go in one list: "--sort 7,7".
        { { "--sort", "7", "--sort", "7" }, "--sort is given twice" },
        { { "--sort=0", "--sort", "7,9" }, "--sort is given twice" },
        { { "--text", "a", "--text-file", "text.in" }, "the text to find is given twice" },
        { { "--text-file", "missing.in" }, "--text-file missing.in: No such file or directory" },
        { { "--text-file", "sub" }, "--text-file sub: Is a directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCliIn(root, c.args);
        // Status 2 stands for refused arguments, unlike the 1 for a folder that cannot be
        // searched.
        EXPECT_EQ(run.exitCode, 2);
        // Compared as a prefix, since a message may go on after the part given in the table.
        EXPECT_EQ(run.err.rfind("kelvane: " + c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'kelvane --help' for the options.\n"), std::string::npos) << run.err;
        // An empty standard output shows that no search was started, not even its title row.
        EXPECT_EQ(run.out, "");
    }
}

TEST(CliOptions, OptionsWithoutEffectGiveWarningsAndTheSearchRuns)
{
    const TempTree tree = conventionTree();
    struct Case {
        std::vector<std::string> args;
        std::string warning;
    };
    // The last two rows name "/" and the base itself: neither lies below the base, so there is
    // nothing to exclude.
    const Case cases[] = {
        { { "--case-sensitive" }, "--case-sensitive has no effect without --text" },
        { { "-s" }, "--case-sensitive has no effect without --text" },
        { { "--try-utf8" }, "--try-utf8 has no effect without --text" },
        { { "--exclude-dir-targets" }, "--exclude-dir-targets has no effect without --target" },
        { { "--no-header", "--paths" }, "--no-header has no effect with --paths, --print0 or --json" },
        { { "--text", " \t " }, "the text to find is blank: the search runs without it" },
        { { "--exclude", "/" }, "--exclude /: not a folder below the base folder" },
        { { "--exclude", tree.root() }, "--exclude " + tree.root() + ": not a folder below the base folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The mask narrows the search to one file, so that its presence alone proves the search
        // ran. The arguments of the row come last.
        std::vector<std::string> args { "--base", tree.root(), "--masks", "a.txt" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The line is searched for anywhere, because the count and time stand on standard error
        // too; the line break at its end makes sure the warning is complete.
        EXPECT_NE(run.err.find("kelvane: warning: " + c.warning + "\n"), std::string::npos) << run.err;
        // Two forms, since the row with --paths writes a bare path in place of columns.
        const bool listed = run.out.find("\t      a\t.txt\t") != std::string::npos
            || run.out.find(tree.path("a.txt") + "\n") != std::string::npos;
        EXPECT_TRUE(listed) << "the search ran: " << run.out;
    }
}

TEST(CliOptions, HelpAndVersionAnswerAndEnd)
{
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    // The third row shows that -V answers even after other valid options, with no search run.
    const Case cases[] = {
        { { "--version" }, "Kelvane 1.1\n" },
        { { "-V" }, "Kelvane 1.1\n" },
        { { "--cli", "--masks", "*", "-V" }, "Kelvane 1.1\n" },
        { { "--help" }, "Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n" },
        { { "-h" }, "Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n" },
        // The first of help, version and a refusal decides.
        { { "-h", "--bogus" }, "Usage: kelvane-cli" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCli(c.args);
        EXPECT_EQ(run.exitCode, 0);
        // A prefix is enough for the help, whose full text is checked against the option table
        // further down.
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(runCli({ "--version" }).out, "Kelvane 1.1\n");
    // The counterpart of the last row above: the arguments are taken from left to right, so the
    // unknown option is refused before -h is reached.
    EXPECT_EQ(runCli({ "--bogus", "-h" }).exitCode, 2);
}

// The text file is read once the arguments are all taken: one that is missing, or a FIFO or standard input
// that nobody writes, does not keep --help and --version from answering.
TEST(CliOptions, HelpAndVersionAnswerWithoutReadingTheTextFile)
{
    // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does here.
    const TempTree tree { testing::FifoItem("fifo"), FolderItem("folder/") };
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string usage = "Usage: kelvane-cli [OPTION]... [FOLDER [MASKS]]\n";
    // The rows cover a file that is missing, a folder, a FIFO and standard input, with help or
    // version coming after the text file. In the last row -V is part of a group of short switches.
    const Case cases[] = {
        { { "--text-file", tree.path("missing"), "--help" }, usage },
        { { "--text-file=" + tree.path("folder"), "-h" }, usage },
        { { "--text-file", tree.path("fifo"), "--help" }, usage },
        { { "--text-file", tree.path("fifo"), "--version" }, "Kelvane 1.1\n" },
        { { "--text-file", "-", "-V" }, "Kelvane 1.1\n" },
        { { "--text-file", tree.path("missing"), "--masks", "*", "-qV" }, "Kelvane 1.1\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = testing::RunCaptured(
            [&] {
                // Standard input is a pipe that stays open and empty: reading it would wait for good.
                int ends[2];
                // The write end is never closed, so a read would find neither data nor an end of
                // file. The 99 makes a failed setup show up as a wrong exit status.
                if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0)
                    return 99;
                std::vector<std::string> storage { "kelvane" };
                storage.insert(storage.end(), c.args.begin(), c.args.end());
                return runCommandLine(std::move(storage));
            },
            20);
        // A run that waits on the FIFO or the pipe cannot end by itself, so it would have to be
        // stopped by a signal.
        EXPECT_EQ(run.signal, 0) << "the text file was read";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // substr also works on output shorter than expected, and a failure then shows both texts.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err, "");
    }
    // Without them the text file is read as before, its faults refused.
    const ChildResult missing = runCli({ "--text-file", tree.path("missing"), "--base", tree.root() });
    // Shows that the cases above pass because the reading is put off, not because the file is
    // ignored.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.rfind("kelvane: --text-file " + tree.path("missing") + ": No such file or directory\n", 0), 0u)
        << missing.err;
}

/// The command-line section of the README: from its title to the next one.
std::string readmeCommandLineSection()
{
    // KELVANE_SOURCE_DIR must be defined by the build as a string literal, which joins with the
    // file name. If the file cannot be opened the text stays empty and no section is found.
    std::ifstream file(KELVANE_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::size_t start = readme.find("\n## Command-line front end\n");
    if (start == std::string::npos)
        return {};
    // The search starts one character later because the section's own title also begins with a
    // line break and "## ". When no other title follows, the section runs to the end of the text.
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CliOptions, HelpAndReadmeDescribeEveryOptionExitStatusAndTheEnvironment)
{
    const std::string help(cli::HelpText());
    const std::string readme = readmeCommandLineSection();
    ASSERT_FALSE(readme.empty()) << "the README has no command-line section";
    std::vector<std::string> required { "KELVANE_CODEPAGE", "--NAME=VALUE" };
    // The names come from the option table itself, so an option added there fails this test until
    // both the help and the README mention it.
    for (const cli::OptionSpec& option : cli::OptionTable()) {
        required.push_back("--" + std::string(option.name));
        // Fixes the written form too: the short name comes first, then a comma and the long name.
        if (option.shortName != 0)
            required.push_back("-" + std::string(1, option.shortName) + ", --" + std::string(option.name));
    }
    for (const std::string& text : required) {
        EXPECT_NE(help.find(text), std::string::npos) << "--help lacks " << text;
        EXPECT_NE(readme.find(text), std::string::npos) << "the README lacks " << text;
    }
    for (const char* status : { "0", "1", "2", "130", "141" }) {
        // The line break and blanks around the number keep a short status from matching inside a
        // longer one: "\n  1 " is not found in "\n  130 ". In the README the backquotes do the
        // same.
        EXPECT_NE(help.find("\n  " + std::string(status) + " "), std::string::npos) << "--help lacks status " << status;
        EXPECT_NE(readme.find("\n- `" + std::string(status) + "`"), std::string::npos)
            << "the README lacks status " << status;
    }
    // Every line of the help fits a terminal of 100 columns.
    for (const std::string& line : splitLines(help))
        EXPECT_LE(line.size(), 100u) << line;
}

TEST(CliOptions, ExclusionsTakeTheFormTheWalkWritesItsFolders)
{
    struct Case {
        std::string excluded;
        std::string base;
        std::string walked;
    };
    // The result is the base as typed, then the remaining names, then a slash. For the comparison
    // "." and ".." are resolved, but the base keeps its spelling: "c" with the base "x/../" gives
    // "x/../c/". The row "/usrx/a" shows that whole names are compared, not just leading
    // characters. An empty result means there is nothing to exclude.
    const Case cases[] = {
        { "/usr/share", "/usr", "/usr/share/" },
        { "/usr/share/", "/usr/", "/usr/share/" },
        { "//usr//share/./doc", "/usr", "/usr/share/doc/" },
        { "share", "/usr", "/usr/share/" },
        { "share/../lib", "/usr", "/usr/lib/" },
        { "c", "", "c/" },
        { "./b/../c/", "", "c/" },
        { "/usr/c", "", "c/" },
        { "c", "./", "./c/" },
        { "c", "x/../", "x/../c/" },
        { "/usr/share", "/", "/usr/share/" },
        // Not below the base: nothing to leave out.
        { "/usr", "/usr", "" },
        { "/etc", "/usr", "" },
        { "/usrx/a", "/usr", "" },
        { "/", "/", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::WalkedExclusion(c.excluded, c.base, "/usr"), c.walked) << c.excluded << " from " << c.base;
    // With an empty base the working folder, the third argument, takes its place: "/w/c" loses
    // "/w/" and leaves "c/".
    EXPECT_EQ(cli::WalkedExclusion("c", "", "/w"), "c/");
    EXPECT_EQ(cli::WalkedExclusion("/w/c", "", "/w"), "c/");
}

TEST(CliOptions, ExcludedFoldersAreListedButNotEntered)
{
    // There are two folders named skip, one at the top and one inside keep, so that excluding by
    // path can be told from excluding by name.
    TempTree tree { FileItem("a.txt"), FileItem("skip/d.txt"), FileItem("skip/deeper/f.txt"), FileItem("keep/e.txt"),
        FileItem("keep/skip/g.txt") };
    const std::string root = tree.root();
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> found;
    };
    // The excluded folder itself is still a result, and keep/skip is entered as usual.
    const std::set<std::string> withoutSkip { "a.txt", "skip", "keep", "keep/e.txt", "keep/skip", "keep/skip/g.txt" };
    const Case cases[] = {
        { { "--exclude", "skip" }, withoutSkip },
        { { "--exclude", root + "/skip/" }, withoutSkip },
        { { root, "--exclude=skip" }, withoutSkip },
        { { "--exclude", "skip", "--exclude", "keep" }, { "a.txt", "skip", "keep" } },
        { { "--exclude", "skip/deeper" },
            { "a.txt", "skip", "skip/d.txt", "skip/deeper", "keep", "keep/e.txt", "keep/skip", "keep/skip/g.txt" } },
        { { "--exclude", "keep/skip", "--masks", "*.txt" }, { "a.txt", "skip/d.txt", "skip/deeper/f.txt", "keep/e.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = runCliIn(root, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // An exclusion that did not lie below the base would give a warning, so its absence shows
        // that each one was recognised.
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        // One row gives the root as the folder and gets full paths, the others get relative ones;
        // relativePaths brings both to the form used in the table.
        EXPECT_EQ(relativePaths(parseOutput(run.out), root), c.found);
    }
}

// In a folder reached through a symbolic link, $PWD names it as the user sees it, getcwd by its real path.
TEST(CliOptions, TheWorkingFolderIsTheOneTheShellNames)
{
    const TempTree tree { FolderItem("real/sub/"), LinkItem("link", "real"), FolderItem("other/") };
    const std::string real = std::filesystem::canonical(tree.path("real")).string();
    // Only the root is made canonical here. Resolving the link as well would give the real path,
    // and the two expected names would be the same.
    const std::string link = std::filesystem::canonical(tree.root()).string() + "/link";
    struct Case {
        std::optional<std::string> pwd;
        std::string folder;
    };
    // The first three rows are taken over as they stand, even with a slash at the end. The others
    // fall back to the real path, also where PWD would lead to the right folder, as "/sub/.."
    // does.
    const Case cases[] = {
        { link, link },
        { real, real },
        { link + "/", link + "/" },
        // pwd -L takes no "." or ".." names, no relative path, and no name of another or of no folder.
        { link + "/.", real },
        { link + "/../link", real },
        { link + "/sub/..", real },
        { "link", real },
        { tree.path("other"), real },
        { tree.path("missing"), real },
        { "", real },
        { std::nullopt, real },
    };
    // Entered once for all rows; what changes from row to row is PWD alone.
    const testing::ScopedWorkingFolder inLink(link);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pwd.value_or("(unset)"));
        testing::ScopedEnvironment environment;
        // PWD goes through the guard in every row, also in the one without a value, where unsetenv
        // then removes it without the guard.
        environment.set("PWD", "");
        if (c.pwd)
            environment.set("PWD", *c.pwd);
        else
            ::unsetenv("PWD");
        // The result is compared as text: the link and the real path name the same folder, and the
        // point is which spelling is chosen.
        EXPECT_EQ(cli::WorkingFolder(), c.folder);
    }
}

// cd through a link, as `cd /x/t1link` does: the exclusions are compared with the base by the names the
// user typed, whether they come by the link or by the real path.
TEST(CliOptions, ExclusionsFromAFolderReachedThroughALink)
{
    const TempTree tree { FileItem("real/a.txt"), FileItem("real/realdir/d.txt"), FileItem("real/keep/e.txt"),
        LinkItem("link", "real") };
    const std::string real = std::filesystem::canonical(tree.path("real")).string();
    const std::string link = std::filesystem::canonical(tree.root()).string() + "/link";
    struct Case {
        std::vector<std::string> args;
        std::string folder; // the folder the paths are written from
    };
    // The rows mix a base and an exclusion given by the link, by the real path, relative or not at
    // all. The expected paths follow the base as typed, never the spelling of the exclusion.
    const Case cases[] = {
        { { "--exclude", "realdir", link }, link },
        { { "--exclude", link + "/realdir" }, "" },
        { { "--exclude", "realdir" }, "" },
        { { "--exclude", "./realdir/" }, "" },
        { { "--exclude", "realdir", "." }, "." },
        // By the real path, as before.
        { { "--exclude", real + "/realdir" }, "" },
        { { "--exclude", "realdir", real }, real },
        { { "--exclude", real + "/realdir", real }, real },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult run = testing::RunCaptured(
            [&] {
                // A shell's cd changes both. With chdir alone, PWD would still name another folder
                // and the real path would be used instead of the link.
                if (::chdir(link.c_str()) != 0 || ::setenv("PWD", link.c_str(), 1) != 0)
                    return 99;
                std::vector<std::string> storage { "kelvane", "--paths" };
                storage.insert(storage.end(), c.args.begin(), c.args.end());
                return runCommandLine(std::move(storage));
            },
            600);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        // An empty folder means bare names; "." gives "./a.txt".
        const std::string prefix = c.folder.empty() ? "" : c.folder + "/";
        std::set<std::string> expected;
        // realdir is listed but realdir/d.txt is not, so an exclusion that failed to match would
        // show as one path too many.
        for (const char* name : { "a.txt", "realdir", "keep", "keep/e.txt" })
            expected.insert(prefix + name);
        const std::vector<std::string> lines = splitLines(run.out);
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    }
}

TEST(CliOptions, MaxResultsStopsTheWalkAndListsTheFirstOnes)
{
    // More results than are announced one by one, so that the limit is also met at the walk's event points.
    TempTree tree;
    for (int i = 0; i < 150; ++i)
        tree.add(FileItem("many/f" + std::to_string(i) + ".txt"));
    tree.add(FileItem("z/last.txt"));
    const ChildResult all = runCli({ "--base", tree.root(), "--masks", "*.txt" });
    ASSERT_EQ(all.exitCode, 0);
    // The run without a limit sets the order with which the limited runs are compared.
    const std::vector<ResultLine> every = parseOutput(all.out);
    ASSERT_EQ(every.size(), 151u);

    // The limits include 1, values on both sides of 40, the exact number of matches, 151, and one
    // above it, where all 151 are expected.
    for (const std::size_t limit : { 1u, 3u, 39u, 40u, 45u, 120u, 151u, 1000u }) {
        SCOPED_TRACE(limit);
        const ChildResult run = runCli({ "--base", tree.root(), "--masks", "*.txt", "--max-results", std::to_string(limit) });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<ResultLine> results = parseOutput(run.out);
        const std::size_t expected = std::min<std::size_t>(limit, every.size());
        ASSERT_EQ(results.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            EXPECT_EQ(results[i].nr, std::to_string(i + 1));
            // Compared position by position, so a limited run must give the beginning of the full
            // list and not just any results. This counts on an unchanged tree being walked in the
            // same order each time.
            EXPECT_EQ(results[i].path(), every[i].path());
        }
        // The count is of the results listed, not of all files that would match.
        EXPECT_EQ(run.err.rfind("   " + std::to_string(expected) + " - found\n", 0), 0u) << run.err;
    }

    // With --sort the first ones found are sorted; --sort 0 reverses them.
    const ChildResult sorted = runCli({ "--base", tree.root(), "--masks", "*.txt", "--max-results=3", "--sort", "0" });
    ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
    // The title starts with "Nr" and a triangle of three bytes, five in all; substr(5) cuts them
    // off so that the triangle pointing down can take their place.
    const std::string descendingTitle = "Nr\xE2\x96\xBD" + kTitleRow.substr(5);
    const std::vector<ResultLine> reversed = parseOutput(sorted.out, descendingTitle);
    ASSERT_EQ(reversed.size(), 3u);
    // The limit works before the sorting: the first row is number 3, the third file found. Sorting
    // all files first would put number 151 there.
    EXPECT_EQ(reversed[0].nr, "3");
    EXPECT_EQ(reversed[2].nr, "1");
    EXPECT_EQ(reversed[0].path(), every[2].path());
}

} // namespace
} // namespace kelvane
