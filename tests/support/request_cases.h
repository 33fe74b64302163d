#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/search_request.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::testing {

/// One search as a user gives it, relative to the tree of RequestCaseTree, and what the preparation must make of
/// it. The same table runs through the preparation itself, the command line and the window, so that a rule
/// written differently in one front end shows up as a difference.
struct RequestCase {
    const char* what {};
    // As given. An "@" in a base stands for the tree's root.
    std::string base {};
    std::string masks {};
    bool files = true;
    bool folders = true;
    bool textSearch = false;
    std::string text {};
    bool caseSensitive = false;
    // What the search is, once prepared ("@" as above).
    std::string preparedBase {};
    std::string preparedMasks {};
    bool preparedFiles = true;
    bool preparedTextSearch = false;
    std::string preparedText {};
    bool preparedCaseSensitive = false;
    bool baseSplit = false;
    bool textTooLong = false;
    /// The paths found, relative to the tree's root.
    std::vector<std::string> found {};
};

/// Adds the tree the cases search to `tree`: two text files (one holding "needle"), a log file and a folder.
inline void AddRequestCaseTree(TempTree& tree)
{
    for (const TreeItem& item : { ContentItem("a.txt", "a needle here"), ContentItem("b.txt", "nothing"),
             ContentItem("c.log", "log"), FolderItem("docs.txt") })
        tree.add(item);
}

inline std::string ExpandRoot(std::string text, const TempTree& tree)
{
    const std::size_t at = text.find('@');
    if (at != std::string::npos)
        text.replace(at, 1, tree.root());
    return text;
}

/// Checks that `request` is the search the case must give.
inline void ExpectPreparedAs(const TPreparedSearch& request, const RequestCase& c, const TempTree& tree)
{
    EXPECT_EQ(request.BaseFolder, ExpandRoot(c.preparedBase, tree));
    EXPECT_EQ(request.MaskText, c.preparedMasks);
    EXPECT_EQ(request.Files, c.preparedFiles);
    EXPECT_EQ(request.TextSearch, c.preparedTextSearch);
    EXPECT_EQ(request.TextToFind, c.preparedText);
    EXPECT_EQ(request.CaseSensitive, c.preparedCaseSensitive);
}

inline std::vector<RequestCase> RequestCases()
{
    const std::string oneBlock(0x80000, 'x');
    std::vector<RequestCase> cases;
    cases.push_back({ .what = "blanks, TABs and other low bytes around the base and the masks are trimmed",
        .base = "\t @\x01\r\n", .masks = " \x1f*.txt\t ", .preparedBase = "@", .preparedMasks = "*.txt",
        .found = { "a.txt", "b.txt", "docs.txt" } });
    cases.push_back({ .what = "neither files nor folders means files", .base = "@", .masks = "*.txt", .files = false,
        .folders = false, .preparedBase = "@", .preparedMasks = "*.txt", .found = { "a.txt", "b.txt" } });
    cases.push_back({ .what = "a base naming a file, with no masks, searches for that file in its folder",
        .base = " @/c.log ", .masks = " ", .preparedBase = "@/", .preparedMasks = "c.log", .baseSplit = true,
        .found = { "c.log" } });
    cases.push_back({ .what = "a base naming a file with masks given stays as it is", .base = "@/c.log",
        .masks = "*", .preparedBase = "@/c.log", .preparedMasks = "*", .found = {} });
    cases.push_back({ .what = "a blank text switches the text search off", .base = "@", .masks = "*.txt",
        .textSearch = true, .text = " \t ", .preparedBase = "@", .preparedMasks = "*.txt",
        .preparedText = " \t ", .found = { "a.txt", "b.txt", "docs.txt" } });
    cases.push_back({ .what = "a text is searched as typed, upper-cased", .base = "@", .masks = "*",
        .textSearch = true, .text = " Needle", .preparedBase = "@", .preparedMasks = "*",
        .preparedTextSearch = true, .preparedText = " NEEDLE", .found = { "a.txt" } });
    cases.push_back({ .what = "a case-sensitive text stays as typed", .base = "@", .masks = "*", .textSearch = true,
        .text = "Needle", .caseSensitive = true, .preparedBase = "@", .preparedMasks = "*",
        .preparedTextSearch = true, .preparedText = "Needle", .preparedCaseSensitive = true, .found = {} });
    cases.push_back({ .what = "a text of 524,289 bytes is refused and the search runs without it", .base = "@",
        .masks = "*.txt", .textSearch = true, .text = oneBlock + "x", .preparedBase = "@", .preparedMasks = "*.txt",
        .preparedText = std::string(0x80001, 'X'), .textTooLong = true, .found = { "a.txt", "b.txt", "docs.txt" } });
    cases.push_back({ .what = "a text of 524,288 bytes is searched", .base = "@", .masks = "*.txt",
        .textSearch = true, .text = oneBlock, .preparedBase = "@", .preparedMasks = "*.txt",
        .preparedTextSearch = true, .preparedText = std::string(0x80000, 'X'), .found = {} });
    cases.push_back({ .what = "a text that is not UTF-8 cannot be upper-cased: searched as typed, case-sensitively",
        .base = "@", .masks = "*", .textSearch = true, .text = "ne\xFF", .preparedBase = "@", .preparedMasks = "*",
        .preparedTextSearch = true, .preparedText = "ne\xFF", .preparedCaseSensitive = true, .found = {} });
    return cases;
}

} // namespace kelvane::testing
