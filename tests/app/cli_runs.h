#pragma once

// What the command-line tests share: running the front end in a child or as a program, and reading its rows.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/cli.h"
#include "child_process.h"
#include "program_output.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::cli_test {

using testing::ChildResult;
// The tree builders every command-line test uses.
using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;
using testing::WithTimes;

inline const std::string kTitleRow = "Nr\xE2\x96\xB3\tName\tExt.\tFolder\tSize, b\tAttrib.\tModified Date\tCreation Date\tLast access "
                              "Date\t\n";

/// The special folders of a run: a CSIDL number to its path.
using SpecialFolders = std::function<std::string(int csidl)>;

/// Runs the command-line front end in this process with `storage` as its whole argument vector (the program name
/// first), with the system's special folders or those of `specialFolder`; returns its exit status.
inline int runCommandLine(std::vector<std::string> storage, const SpecialFolders& specialFolder = {})
{
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (specialFolder)
        return RunCommandLine(static_cast<int>(storage.size()), argv.data(), specialFolder);
    return RunCommandLine(static_cast<int>(storage.size()), argv.data());
}

/// Runs the command-line front end in a child with these arguments (after the program name), in UTC, with these
/// environment variables set and, when given, the special folders of `specialFolder`.
inline ChildResult runCli(const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {}, const SpecialFolders& specialFolder = {})
{
    return testing::RunCaptured(
        [&] {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> storage { "kelvane" };
            storage.insert(storage.end(), args.begin(), args.end());
            return runCommandLine(std::move(storage), specialFolder);
        },
        600);
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find('\t', start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

/// One result line taken apart: the fields in column order.
struct ResultLine {
    std::string nr, name, ext, folder, size, attr, modified, created, accessed;
    std::string path() const { return folder + name + ext; }
};

/// Parses the standard output of a run; fails the test when a line is not in the expected shape. The title row
/// must be `titleRow` (the search order's, unless a sort moved the arrow).
inline std::vector<ResultLine> parseOutput(const std::string& out, const std::string& titleRow = kTitleRow)
{
    std::vector<ResultLine> results;
    EXPECT_EQ(out.find('\r'), std::string::npos) << "lines end with LF alone";
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    const std::vector<std::string> lines = splitLines(out);
    if (lines.empty()) {
        ADD_FAILURE() << "no title row";
        return results;
    }
    EXPECT_EQ(lines[0] + "\n", titleRow);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = splitFields(lines[i]);
        // Nine cells, each followed by a TAB.
        if (f.size() != 10 || !f[9].empty()) {
            ADD_FAILURE() << "line " << i << " has " << f.size() << " fields: " << lines[i];
            continue;
        }
        EXPECT_EQ(f[1].substr(0, 6), "      ") << lines[i];
        results.push_back({ f[0], f[1].substr(6), f[2], f[3], f[4], f[5], f[6], f[7], f[8] });
    }
    return results;
}

inline std::set<std::string> relativePaths(const std::vector<ResultLine>& results, const std::string& root)
{
    std::set<std::string> paths;
    for (const ResultLine& line : results) {
        const std::string path = line.path();
        paths.insert(path.rfind(root + "/", 0) == 0 ? path.substr(root.size() + 1) : path);
    }
    return paths;
}

/// The paths of a listing of one path a line, relative to `root`; one outside it is marked as such.
inline std::set<std::string> pathsBelow(const std::string& paths, const std::string& root)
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

/// The title row of a run with a text search: the preview is the last field of each line, with no TAB after it.
inline const std::string kTextTitleRow = kTitleRow.substr(0, kTitleRow.size() - 1) + "Text in file, preview\n";

/// Path and preview of each result line of a run with a text search.
inline std::map<std::string, std::string> parseTextOutput(const std::string& out, const std::string& root)
{
    std::map<std::string, std::string> previews;
    const std::vector<std::string> lines = splitLines(out);
    if (lines.empty() || lines[0] + "\n" != kTextTitleRow) {
        ADD_FAILURE() << "title row: " << (lines.empty() ? "none" : lines[0]);
        return previews;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = splitFields(lines[i]);
        if (f.size() != 10) {
            ADD_FAILURE() << "line " << i << " has " << f.size() << " fields: " << lines[i];
            continue;
        }
        std::string path = f[3] + f[1].substr(6) + f[2];
        if (!root.empty() && path.rfind(root + "/", 0) == 0)
            path.erase(0, root.size() + 1);
        previews[path] = f[9];
    }
    return previews;
}

/// Runs a program with an argument vector (no shell) and returns its standard output: "" when it could not be
/// started. A name without a "/" is looked up on PATH.
inline std::string runProgram(std::vector<std::string> args)
{
    if (args[0].find('/') == std::string::npos)
        args[0] = testing::FindProgram(args[0]);
    const std::optional<testing::ProgramOutput> run = testing::RunProgram(args);
    return run ? run->out : std::string();
}

/// The same in the working folder `folder` (relative bases and --exclude paths are taken from there).
inline ChildResult runCliIn(const std::string& folder, const std::vector<std::string>& args)
{
    return testing::RunCaptured(
        [&] {
            if (::chdir(folder.c_str()) != 0)
                return 99;
            ::setenv("TZ", "UTC", 1);
            ::tzset();
            std::vector<std::string> storage { "kelvane" };
            storage.insert(storage.end(), args.begin(), args.end());
            return runCommandLine(std::move(storage));
        },
        600);
}

/// Undoes the escaping of a field: `\\`, `\t`, `\n`, `\r` and `\xhh` back to their bytes. A backslash
/// followed by anything else fails the test (the front end never writes one).
inline std::string unescapeField(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        i += 1;
        if (next == '\\') {
            bytes.push_back('\\');
        } else if (next == 't') {
            bytes.push_back('\t');
        } else if (next == 'n') {
            bytes.push_back('\n');
        } else if (next == 'r') {
            bytes.push_back('\r');
        } else if (next == 'x' && i + 2 < text.size()) {
            bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            ADD_FAILURE() << "a backslash that escapes nothing in " << text;
        }
    }
    return bytes;
}

} // namespace kelvane::cli_test
