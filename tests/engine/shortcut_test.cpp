#include "engine/shortcut_readers.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/search_request.h"
#include "lnk_writer.h"
#include "places/program_path.h"
#include "scoped_environment.h"
#include "search_helpers.h"
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::ShellLinkBytes;
using testing::TempTree;
using testing::WithMode;

// The seed is fixed and the output of std::mt19937 is defined by the standard, so each run tests
// the same bytes. A shorter request gives the beginning of a longer one: the 3000 bytes used for a
// .url file are the first 3000 of the 4000 used for a .lnk file.
std::string randomBytes(std::size_t count)
{
    std::mt19937 generator(4711);
    std::string bytes(count, '\0');
    for (char& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(ShortcutReaders, ShellLinksGiveTheirStoredPathOrNothing)
{
    // 601 characters in all, so the expected 512 are the slash and 511 letters.
    const std::string longPath = "/" + std::string(600, 'p');
    const std::string link = ShellLinkBytes("/srv/data/report.odt");
    // The cuts are chosen around the 76-byte header: 60 bytes end inside it, 76 right after it,
    // and 90 leave 14 bytes of what follows. "huge.lnk" starts with a good link, but its padding
    // alone is as long as kMaxShortcutFileBytes, so the whole file exceeds that limit and gives
    // nothing.
    TempTree tree { ContentItem("local.lnk", link), ContentItem("relative.lnk", ShellLinkBytes("", "..\\docs\\a.txt")),
        ContentItem("both.lnk", ShellLinkBytes("/srv/x", "..\\y")), ContentItem("virtual.lnk", ShellLinkBytes("")),
        ContentItem("long.lnk", ShellLinkBytes(longPath)), ContentItem("truncated.lnk", link.substr(0, 60)),
        ContentItem("cut-in-info.lnk", link.substr(0, 90)), ContentItem("header-only.lnk", link.substr(0, 76)),
        ContentItem("noise.lnk", randomBytes(4000)), ContentItem("empty.lnk", ""),
        ContentItem("huge.lnk", link + std::string(kMaxShortcutFileBytes, '\0')), FolderItem("folder.lnk") };
    // A stored path wins over a relative one, and a relative one is returned with its backslashes
    // unchanged. "missing.lnk" is listed only here, not in the tree, to cover a file that cannot
    // be opened.
    const std::map<std::string, std::string> expected {
        { "local.lnk", "/srv/data/report.odt" },
        { "relative.lnk", "..\\docs\\a.txt" },
        { "both.lnk", "/srv/x" },
        { "virtual.lnk", "" },
        // The target is kept to 512 UTF-16 units, as the link's own buffer holds.
        { "long.lnk", longPath.substr(0, 512) },
        { "truncated.lnk", "" },
        // Cut after the header, or inside the LinkInfo structure: read no further than the file goes.
        { "cut-in-info.lnk", "" },
        { "header-only.lnk", "" },
        { "noise.lnk", "" },
        { "empty.lnk", "" },
        { "huge.lnk", "" },
        { "folder.lnk", "" },
        { "missing.lnk", "" },
    };
    for (const auto& [name, target] : expected)
        EXPECT_EQ(ReadLnkTarget(tree.path(name)), target) << name;
}

// A damaged link may declare a structure of megabytes or gigabytes in a file of a few bytes: the reader stops at the
// end of the file's bytes instead of copying what lies beyond them (which crashed on the large sizes).
TEST(ShortcutReaders, SizesPointingFarPastTheEndOfALinkAreReadNoFurtherThanItsBytes)
{
    // Overwrites four bytes with the value in little-endian order and returns the changed copy;
    // the argument is taken by value, so `link` stays intact for the next case. With 200u << 20,
    // which is 0x0C800000, the bytes become 00 00 80 0C. The offset plus four must lie within the
    // string, as operator[] does not check it.
    const auto withU32 = [](std::string bytes, std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string link = ShellLinkBytes("/srv/data/report.odt");
    // The LinkInfo structure's size comes right after the 76-byte header.
    const std::size_t linkInfoSize = 0x4C;
    // Header flags: HasLinkTargetIDList (1); its size is the 16-bit value after the header.
    std::string idList = withU32(ShellLinkBytes(""), 0x14, 0x01);
    // These two bytes read as a list size of 65535. They are inserted rather than written over
    // others, so the remaining bytes move back by two.
    idList.insert(0x4C, "\xFF\xFF", 2);
    // The sizes also probe 32-bit arithmetic. 0x7FFFFFF0 plus the header's 0x4C passes the largest
    // signed value, and 0xFFFFFFF0 plus 0x4C wraps round to 0x3C, an offset that would seem to lie
    // inside the file. The last case changes the character count of the relative path from 4 to
    // 65535.
    const std::map<std::string, std::string> cases {
        { "info-200mb.lnk", withU32(link, linkInfoSize, 200u << 20) },
        { "info-2gb.lnk", withU32(link, linkInfoSize, 0x7FFFFFF0u) },
        { "info-4gb.lnk", withU32(link, linkInfoSize, 0xFFFFFFF0u) },
        { "info-64kb.lnk", withU32(link, linkInfoSize, 1u << 16) },
        { "id-list-64kb.lnk", idList },
        { "relative-64k-chars.lnk", ShellLinkBytes("", std::string(4, 'a')).replace(0x4C, 2, "\xFF\xFF", 2) },
    };
    TempTree tree;
    for (const auto& [name, bytes] : cases)
        tree.add(ContentItem(name, bytes));
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // One child for each case: a crash ends only that child, and the loop goes on to report
        // the other sizes.
        const testing::ChildResult run = testing::RunCaptured(
            [&] {
                const std::string target = ReadLnkTarget(tree.path(name));
                // An empty target makes write return 0, which equals its size, so the child still
                // exits with 0. Exit code 1 therefore means that the output was not written in
                // full, and not that a path was found; that shows in the captured output.
                return ::write(STDOUT_FILENO, target.data(), target.size()) == static_cast<ssize_t>(target.size()) ? 0 : 1;
            },
            60);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "") << "no path lies in the bytes the link has";
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here. The reads
// run in a child so that a blocked one ends as a failed test instead of halting the whole run.
TEST(ShortcutReaders, AFifoUnderAShortcutNameIsNeverOpenedForGood)
{
    TempTree tree { FifoItem("pipe.lnk"), FifoItem("pipe.url"), FifoItem("pipe.desktop") };
    const testing::ChildResult run = testing::RunInChild(
        [&] {
            // The && stops at the first reader that returns a target, so exit code 1 tells that
            // one of them did, but not which.
            const bool empty = ReadLnkTarget(tree.path("pipe.lnk")).empty() && ReadUrlTarget(tree.path("pipe.url")).empty()
                && ReadDesktopTarget(tree.path("pipe.desktop")).target.empty();
            return empty ? 0 : 1;
        },
        20);
    EXPECT_EQ(run.signal, 0) << "a read waited on the FIFO";
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ShortcutReaders, InternetShortcutsGiveTheirUrl)
{
    // "spaced.url" combines several rules: a comment before the section, section and key names in
    // any case, blanks trimmed around key and value, and the first of two URL keys taken. In
    // "other.url" the key stands in a foreign section and must not be used.
    TempTree tree { ContentItem("site.url", "[InternetShortcut]\r\nURL=https://example.org/a?b=c\r\n"),
        ContentItem("spaced.url", "; made by hand\n[internetshortcut]\n  url = http://x.test/  \nURL=http://second/\n"),
        ContentItem("other.url", "[Other]\nURL=http://wrong/\n[InternetShortcut]\nIconIndex=0\n"),
        ContentItem("garbage.url", randomBytes(3000)) };
    EXPECT_EQ(ReadUrlTarget(tree.path("site.url")), "https://example.org/a?b=c");
    EXPECT_EQ(ReadUrlTarget(tree.path("spaced.url")), "http://x.test/");
    EXPECT_EQ(ReadUrlTarget(tree.path("other.url")), "");
    EXPECT_EQ(ReadUrlTarget(tree.path("garbage.url")), "");
}

// Editors on Windows save shortcuts with a UTF-8 byte-order mark before the first section.
TEST(ShortcutReaders, AByteOrderMarkBeforeTheFirstSectionIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    // In the half-mark files the leftover bytes stand directly before the bracket, so the line is
    // no longer a section header and the keys below it belong to no known section.
    TempTree tree { ContentItem("bom.url", bom + "[InternetShortcut]\r\nURL=https://example.org/\r\n"),
        ContentItem("bom-comment.url", bom + "; saved by hand\r\n[InternetShortcut]\r\nURL=http://x.test/\r\n"),
        ContentItem("half-bom.url", "\xEF\xBB[InternetShortcut]\nURL=http://wrong/\n"),
        ContentItem("bom-link.desktop", bom + "[Desktop Entry]\nType=Link\nURL=file:///srv/a.txt\n"),
        ContentItem("bom-web.desktop", bom + "[Desktop Entry]\r\nType=Link\r\nURL=https://example.org/\r\n"),
        ContentItem("half-bom.desktop", "\xEF[Desktop Entry]\nType=Link\nURL=file:///srv/a.txt\n") };
    const std::map<std::string, std::string> urls {
        { "bom.url", "https://example.org/" },
        { "bom-comment.url", "http://x.test/" },
        // Only a whole mark is skipped.
        { "half-bom.url", "" },
    };
    for (const auto& [name, url] : urls)
        EXPECT_EQ(ReadUrlTarget(tree.path(name)), url) << name;
    using Kind = TDesktopTarget::Kind;
    // A file URL comes back as a local path without its scheme, while a web address is kept whole;
    // the kind tells the two apart.
    const std::map<std::string, std::pair<Kind, std::string>> entries {
        { "bom-link.desktop", { Kind::Local, "/srv/a.txt" } },
        { "bom-web.desktop", { Kind::Url, "https://example.org/" } },
        { "half-bom.desktop", { Kind::None, "" } },
    };
    for (const auto& [name, target] : entries) {
        const TDesktopTarget read = ReadDesktopTarget(tree.path(name));
        EXPECT_EQ(read.kind, target.first) << name;
        EXPECT_EQ(read.target, target.second) << name;
    }
}

TEST(ShortcutReaders, DesktopEntriesPointToAFileAUrlOrAProgramOnThePath)
{
    // "notexec" lies in the same folder as "mytool" but is not given an executable mode, so
    // finding a file of the right name is not enough. In "action.desktop" an Exec key comes first
    // in another section and must be passed over.
    TempTree tree { WithMode(ContentItem("bin/mytool", "#!/bin/sh\n"), 0755), ContentItem("bin/notexec", "x"),
        ContentItem("file.desktop", "[Desktop Entry]\nType=Link\nURL=file:///srv/My%20Files/a.txt\n"),
        ContentItem("web.desktop", "[Desktop Entry]\nName=Web\nType=Link\nURL=https://example.org/\n"),
        ContentItem("app.desktop", "[Desktop Entry]\nType=Application\nExec=mytool --new-window %U\n"),
        ContentItem("absolute.desktop", "[Desktop Entry]\nType=Application\nExec=\"/opt/My App/run\" %f\n"),
        ContentItem("unknown.desktop", "[Desktop Entry]\nType=Application\nExec=notexec\n"),
        ContentItem("folder.desktop", "[Desktop Entry]\nType=Directory\nName=Games\n"),
        ContentItem("action.desktop", "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nType=Application\nExec=mytool\n") };
    testing::ScopedEnvironment environment;
    // The first folder does not exist, so the lookup has to carry on to the second one. Programs
    // installed on the machine cannot match, since the path holds only folders of this tree.
    environment.set("PATH", tree.path("missing") + ":" + tree.path("bin"));
    using Kind = TDesktopTarget::Kind;
    // "/opt/My App/run" is not created by this test: a program given with a full path is returned
    // without a search along the path.
    const std::map<std::string, std::pair<Kind, std::string>> expected {
        { "file.desktop", { Kind::Local, "/srv/My Files/a.txt" } },
        { "web.desktop", { Kind::Url, "https://example.org/" } },
        { "app.desktop", { Kind::Local, tree.path("bin/mytool") } },
        { "absolute.desktop", { Kind::Local, "/opt/My App/run" } },
        // Found nowhere on the path as a program: the bare name, which exists nowhere.
        { "unknown.desktop", { Kind::Local, "notexec" } },
        { "folder.desktop", { Kind::None, "" } },
        { "action.desktop", { Kind::Local, tree.path("bin/mytool") } },
    };
    for (const auto& [name, target] : expected) {
        const TDesktopTarget read = ReadDesktopTarget(tree.path(name));
        EXPECT_EQ(read.kind, target.first) << name;
        EXPECT_EQ(read.target, target.second) << name;
    }
}

// An application entry is described by the program its Exec line would start, found on PATH as the program is
// found when it is started. Before, the shortcut reader split Exec and searched PATH on its own: a leading field
// code gave no program, a trailing "/" of a PATH folder was doubled, a repeated Exec took its first value.
TEST(ShortcutReaders, AnApplicationIsDescribedByTheProgramItsExecWouldStart)
{
    TempTree tree { WithMode(ContentItem("bin/mytool", "#!/bin/sh\n"), 0755),
        ContentItem("field-code-first.desktop", "[Desktop Entry]\nType=Application\nExec=%i mytool %U\n"),
        ContentItem("line-feed.desktop", "[Desktop Entry]\nType=Application\nExec=mytool\\n--new\n"),
        ContentItem("repeated.desktop", "[Desktop Entry]\nType=Application\nExec=wrong\nExec=mytool %f\n"),
        ContentItem("escaped.desktop", "[Desktop Entry]\nType=Application\nExec=\"/opt/My\\sApp/r\\\\$un\" %f\n") };
    testing::ScopedEnvironment environment;
    environment.set("PATH", tree.path("bin") + "/");
    const std::map<std::string, std::string> expected {
        { "field-code-first.desktop", tree.path("bin/mytool") },
        { "line-feed.desktop", tree.path("bin/mytool") },
        { "repeated.desktop", tree.path("bin/mytool") },
        { "escaped.desktop", "/opt/My App/r$un" },
    };
    for (const auto& [name, target] : expected) {
        const TDesktopTarget read = ReadDesktopTarget(tree.path(name));
        EXPECT_EQ(read.kind, TDesktopTarget::Kind::Local) << name;
        EXPECT_EQ(read.target, target) << name;
    }
}

TEST(ShortcutReaders, WithoutPathAnApplicationIsFoundOnTheSystemDefaultPath)
{
    TempTree tree { ContentItem("shell.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c true\n") };
    testing::ScopedEnvironment environment;
    environment.unset("PATH");
    const std::string program = FindExecutable("sh");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(ReadDesktopTarget(tree.path("shell.desktop")).target, program);
}

/// A search of `tree` in 'View target' mode; the records by path relative to the tree.
struct TargetSearch {
    TKvFileSearcher searcher;
    // These pointers refer to records held by `searcher`, so they must not be used after its
    // results are cleared or it is destroyed.
    std::map<std::string, const TKvFindElement*> byPath;
};

void searchTargets(TargetSearch& search, const TempTree& tree, bool excludeDirTargets, const std::string& masks = "")
{
    TSearchRequest request = testing::MakeRequest(tree.root(), masks, false);
    request.TargetMode = true;
    request.ExcludeExistingDirTargets = excludeDirTargets;
    search.searcher.RunWalk(PrepareSearch(request));
    search.byPath = testing::ResultsByPath(search.searcher, tree.root());
}

TEST(SearcherTargets, EachKindOfEntryIsDescribedByItsTarget)
{
    const testing::TargetCases cases;
    for (const bool excluding : { false, true }) {
        SCOPED_TRACE(excluding ? "leaving out folder targets" : "all shortcuts");
        TargetSearch search;
        searchTargets(search, cases.links(), excluding);
        std::map<std::string, testing::TargetCases::Row> shown;
        for (const auto& [name, record] : search.byPath) {
            shown[name] = { ResultCellText(*record, colTarget, ColumnSet::Target),
                ResultCellText(*record, colTargetExists, ColumnSet::Target),
                ResultCellText(*record, colSize, ColumnSet::Target) };
        }
        // Comparing whole maps catches a missing or an additional entry as well as a wrong cell,
        // which matters when folder targets are left out.
        EXPECT_EQ(shown, cases.expected(excluding));
        if (!excluding) {
            // The size codes behind the empty cells.
            EXPECT_EQ(search.byPath.at("gone.lnk")->Size, scTargetMissing);
            EXPECT_EQ(search.byPath.at("virtual.lnk")->Size, scTargetEmpty);
            EXPECT_EQ(search.byPath.at("site.URL")->Size, scInternetShortcut);
            EXPECT_EQ(search.byPath.at("sub")->Size, scNotShortcut);
        }
    }
}

// "%00" in a file URL decodes to a NUL byte, which no path can hold: the system would read the path only up to it,
// so the target must not be taken for the folder that the part before the NUL names.
TEST(SearcherTargets, ATargetHoldingANulByteDoesNotExist)
{
    TempTree targets { FolderItem("folder"), FileItem("folder/x", 10) };
    // Read only up to the NUL, the first target would be the existing folder and the second the
    // existing 10-byte file. Both must count as missing instead.
    TempTree tree { ContentItem("nul.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + targets.path("folder") + "%00/x\n"),
        ContentItem("end.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + targets.path("folder/x") + "%00\n") };
    for (const bool excluding : { false, true }) {
        SCOPED_TRACE(excluding ? "leaving out folder targets" : "all shortcuts");
        TargetSearch search;
        searchTargets(search, tree, excluding);
        // If the first target were taken for the folder, the pass that leaves out folder targets
        // would drop its entry and list one record instead of two.
        ASSERT_EQ(search.byPath.size(), 2u) << "no target is an existing folder";
        for (const auto& [name, record] : search.byPath) {
            SCOPED_TRACE(name);
            EXPECT_NE(record->Target().find('\0'), std::string::npos) << "the target is shown as decoded";
            EXPECT_EQ(ResultCellText(*record, colTargetExists, ColumnSet::Target), "false");
            EXPECT_EQ(record->Size, scTargetMissing);
        }
    }
}

TEST(SearcherTargets, TheSizeFilterTestsTheShortcutItselfBeforeItsTarget)
{
    TempTree targets { FileItem("big.bin", 5 << 20) };
    TempTree tree { ContentItem("big.lnk", ShellLinkBytes(targets.path("big.bin"))) };
    TSearchRequest request = testing::MakeRequest(tree.root());
    request.TargetMode = true;
    request.Filters.Size = { .On = true, .Mode = TRangeMode::AtLeast, .First = 1, .Second = 0, .Unit = TSizeUnit::Mb };
    TKvFileSearcher searcher;
    searcher.RunWalk(PrepareSearch(request));
    EXPECT_EQ(searcher.ResultCount(), 0u) << "the link file is a few bytes, though its target has 5 MB";
}

TEST(SearcherTargets, ShellLinksLetEventsRunWhileTheCountIsAMultipleOfTwenty)
{
    TempTree tree;
    for (int i = 0; i < 45; ++i)
        tree.add(ContentItem("l" + std::to_string(i) + ".lnk", ShellLinkBytes("/nowhere/" + std::to_string(i))));
    for (int i = 0; i < 25; ++i)
        tree.add(ContentItem("u" + std::to_string(i) + ".url", "[InternetShortcut]\nURL=x\n"));
    TKvFileSearcher searcher;
    testing::ObserverFunctions observer;
    std::vector<std::size_t> countsAtEvents;
    std::vector<std::string> texts;
    observer.onEvents = [&] { countsAtEvents.push_back(searcher.ResultCount()); };
    observer.onText = [&](const std::string& text) { texts.push_back(text); };
    searcher.SetObserver(&observer);
    TSearchRequest request = testing::MakeRequest(tree.root(), "*.lnk");
    request.TargetMode = true;
    searcher.RunWalk(PrepareSearch(request));
    ASSERT_EQ(searcher.ResultCount(), 45u);
    // Before the first result, and when twenty and forty are listed.
    EXPECT_EQ(countsAtEvents, (std::vector<std::size_t> { 0, 20, 40 }));
    EXPECT_EQ(texts, (std::vector<std::string> { " (0) " + tree.root(), " (20) " + tree.root(), " (40) " + tree.root() }));

    // Internet shortcuts are read at once: they never let events run.
    countsAtEvents.clear();
    searcher.ClearResults();
    TSearchRequest urls = testing::MakeRequest(tree.root(), "*.url");
    urls.TargetMode = true;
    searcher.RunWalk(PrepareSearch(urls));
    EXPECT_EQ(searcher.ResultCount(), 25u);
    EXPECT_TRUE(countsAtEvents.empty());
}

} // namespace
} // namespace kelvane
