#include "engine/search_request.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_access.h"
#include "engine/kv_file_searcher.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

TSearchRequest given(const testing::RequestCase& c, const TempTree& tree)
{
    TSearchRequest request;
    request.BaseFolder = testing::ExpandRoot(c.base, tree);
    request.MaskText = c.masks;
    request.Files = c.files;
    request.Folders = c.folders;
    request.TextSearch = c.textSearch;
    request.TextToFind = c.text;
    request.CaseSensitive = c.caseSensitive;
    return request;
}

// The paths come out of a map and are therefore sorted by their bytes, so the expected list of a
// case must be in that order and not in the order of the walk. A path found twice would appear
// once.
std::vector<std::string> foundPaths(const TKvFileSearcher& searcher, const TempTree& tree)
{
    std::vector<std::string> paths;
    for (const auto& [path, record] : testing::ResultsByPath(searcher, tree.root()))
        paths.push_back(path);
    return paths;
}

TEST(SearchRequest, EachCaseIsPreparedIntoItsSearch)
{
    TempTree tree;
    testing::AddRequestCaseTree(tree);
    for (const testing::RequestCase& c : testing::RequestCases()) {
        SCOPED_TRACE(c.what);
        const TSearchRequest request = given(c, tree);
        TSearchAdjustments adjustments;
        const TPreparedSearch search = PrepareSearch(request, &adjustments);
        testing::ExpectPreparedAs(search, c, tree);
        // What the user typed stays as typed: the window keeps it in its boxes and histories.
        const TSearchRequest typed = given(c, tree);
        EXPECT_EQ(request.BaseFolder, typed.BaseFolder);
        EXPECT_EQ(request.MaskText, typed.MaskText);
        EXPECT_EQ(request.TextToFind, typed.TextToFind);
        EXPECT_EQ(request.Files, typed.Files);
        EXPECT_EQ(request.TextSearch, typed.TextSearch);
        EXPECT_EQ(request.CaseSensitive, typed.CaseSensitive);
        EXPECT_EQ(adjustments.FilesSwitchedOn, !c.files && !c.folders);
        EXPECT_EQ(adjustments.BaseSplit, c.baseSplit);
        EXPECT_EQ(adjustments.TextTooLong, c.textTooLong);
        EXPECT_EQ(adjustments.TextSearchSwitchedOff, c.textSearch && !c.preparedTextSearch);
        EXPECT_EQ(adjustments.CaseSensitiveForced, !c.caseSensitive && c.preparedCaseSensitive);

        TKvFileSearcher searcher;
        searcher.RunWalk(search);
        EXPECT_EQ(foundPaths(searcher, tree), c.found);
    }
}

TEST(SearchRequest, TrimmingTakesEveryByteUpToTheBlankAndNothingElse)
{
    // The length of 12 is needed because the text begins with a zero byte, which would otherwise
    // end it at once. Trimming stops at 0x7f, as that is above the blank, and so the blank in
    // front of it stays too.
    EXPECT_EQ(TrimRequestText(std::string("\x00\x01\t\n\r \x1f" "a b\x20\x7f", 12)), "a b \x7f");
    EXPECT_EQ(TrimRequestText(" \t "), "");
    // The byte 0xC2 is 194 and must be compared as unsigned; as a signed char it would be negative
    // and be trimmed away.
    EXPECT_EQ(TrimRequestText("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0") << "a no-break space is no low byte";
}

TEST(SearchRequest, TheSpecialFoldersDecideTheModesFromTheBaseAsTyped)
{
    TSearchLocations places;
    places.Recent = "/home/u/.local/share/RecentDocuments";
    places.OfficeRecent = "/home/u/office";
    places.InternetCache = "/home/u/.cache";
    places.Desktop = "/home/u/Desktop";
    places.CommonDesktop = "/shared/Desktop";
    places.StartMenu = "/home/u/.local/share/applications";
    places.CommonStartMenu = "/usr/share/applications";
    struct Case {
        std::string base;
        bool allowFilterName;
        bool filterName;
        bool newestFirst;
        std::vector<std::string> secondWalks;
    };
    const Case cases[] = {
        { places.Recent, true, true, true, {} },
        { places.Recent + "/", true, true, false, {} },
        { places.Recent, false, false, true, {} },
        // Blanks around the base make another folder of it for these comparisons.
        { " " + places.Recent, true, false, false, {} },
        { places.OfficeRecent, true, true, true, {} },
        { places.InternetCache, true, false, true, {} },
        { places.Desktop + "/", true, false, false, { places.CommonDesktop } },
        { places.StartMenu, true, false, false, { places.CommonStartMenu } },
        { "/home/u", true, false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        TSearchRequest request;
        request.BaseFolder = c.base;
        request.Locations = places;
        request.AllowFilterNameMode = c.allowFilterName;
        const TPreparedSearch search = PrepareSearch(request);
        EXPECT_EQ(search.FilterNameMode, c.filterName);
        EXPECT_EQ(search.NewestFirst, c.newestFirst);
        EXPECT_EQ(search.SecondWalkBases, c.secondWalks);
    }

    // A folder this system lacks matches nothing, not even an empty base.
    TSearchRequest empty;
    empty.Locations.Desktop = "";
    empty.Locations.CommonDesktop = "/shared/Desktop";
    const TPreparedSearch none = PrepareSearch(empty);
    EXPECT_TRUE(none.SecondWalkBases.empty());
    EXPECT_FALSE(none.NewestFirst);
}

TEST(SearchRequest, ExclusionsEndInASlashAndTheEncodingIsTheSystems)
{
    testing::ScopedEnvironment environment;
    environment.set("KELVANE_CODEPAGE", "1251");
    TSearchRequest request;
    request.ExcludedFolders = { "/usr", "/opt/" };
    const TPreparedSearch search = PrepareSearch(request);
    EXPECT_EQ(search.ExcludedFolders, (std::vector<std::string> { "/usr/", "/opt/" }));
    EXPECT_EQ(search.TextEncoding, "cp1251");
}

// A base longer than the 4096 bytes a path can have in one call: naming a file, it is split into its folder and
// the file's name as a shorter one is; its status is read through its folder.
TEST(SearchRequest, ABaseLongerThanAPathCanBeIsLookedAtAsAShorterOne)
{
    testing::TempTree tree;
    std::vector<std::string> names;
    for (int depth = 1; depth <= 100; ++depth)
        names.push_back("level-" + std::to_string(depth) + "-" + std::string(50, 'x'));
    tree.addChain("", names, { { 100, { { "leaf.txt", "x" } } } });
    std::string folder = tree.root();
    for (const std::string& name : names)
        folder += "/" + name;
    ASSERT_GT(folder.size(), 5000u);

    struct stat status {};
    ASSERT_TRUE(StatusOfPath(folder + "/leaf.txt", status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 1);
    ASSERT_TRUE(StatusOfPath(folder + "/", status));
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    errno = 0;
    EXPECT_FALSE(StatusOfPath(folder + "/missing.txt", status));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(StatusOfPath(folder + "/missing/leaf.txt", status));
    EXPECT_EQ(errno, ENOENT);

    TSearchRequest request;
    request.BaseFolder = folder + "/leaf.txt";
    TSearchAdjustments adjustments;
    const TPreparedSearch search = PrepareSearch(request, &adjustments);
    EXPECT_TRUE(adjustments.BaseSplit);
    EXPECT_EQ(search.BaseFolder, folder + "/");
    EXPECT_EQ(search.MaskText, "leaf.txt");
}

} // namespace
} // namespace kelvane
