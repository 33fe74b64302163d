#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/date_time.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"
#include "engine/result_row.h"
#include "engine/result_sink.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "time_zone_guard.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::SocketItem;
using testing::TempTree;
using testing::TimeZoneGuard;
using testing::WithMode;
using testing::WithTimes;

TPreparedSearch request(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    return testing::MakeSearch(base, masks, subfolders);
}

// Keys are paths relative to the root, such as "sub/inner.txt". The values are bare pointers, so
// keep the searcher and its results unchanged while the map is in use.
std::map<std::string, const TKvFindElement*> resultsByPath(const TKvFileSearcher& searcher, const TempTree& tree)
{
    return testing::ResultsByPath(searcher, tree.root());
}

TEST(SearcherRecords, FieldsAndCellsOfEachKindOfEntry)
{
    // The folder "sub" has no item of its own but comes into being with "sub/inner.txt", so these
    // 14 items give 15 entries. Modes 0444, 0400 and 0555 have no write bit, hence the R.
    TempTree tree { FileItem("archive.tar.gz", 5), FileItem("readme"), FileItem(".profile", 12), FolderItem("photos.2012"),
        FolderItem(".cache"), WithMode(FileItem("locked.txt", 3), 0444), WithMode(FileItem(".secret", 1), 0400),
        FileItem("huge.iso", 1073741824), FileItem("sub/inner.txt", 1234567), WithMode(FolderItem("readonly-dir"), 0555),
        FifoItem("pipe"), FifoItem(".hidden-pipe"), SocketItem("sock"), LinkItem("null", "/dev/null") };

    TKvFileSearcher searcher;
    searcher.RunWalk(request(tree.root()));
    const auto found = resultsByPath(searcher, tree);

    struct Expected {
        const char* path;
        const char* name;
        const char* ext;
        const char* folder; // relative to the root, "" for the root
        bool isDir;
        const char* size;
        const char* attr;
    };
    // A file's name is cut at its last dot: "archive.tar.gz" gives "archive.tar" and ".gz", and
    // ".profile" gives an empty name with everything in the extension. Folders are not cut, so
    // "photos.2012" stays whole. A leading dot gives H.
    const Expected rows[] = {
        { "archive.tar.gz", "archive.tar", ".gz", "", false, "5", "" },
        { "readme", "readme", "", "", false, "0", "" },
        { ".profile", "", ".profile", "", false, "12", "H" },
        { "photos.2012", "photos.2012", "", "", true, "<Dir>", "D" },
        { ".cache", ".cache", "", "", true, "<Dir>", "DH" },
        { "locked.txt", "locked", ".txt", "", false, "3", "R" },
        { ".secret", "", ".secret", "", false, "1", "HR" },
        { "huge.iso", "huge", ".iso", "", false, "1 073 741 824", "" },
        { "sub", "sub", "", "", true, "<Dir>", "D" },
        { "sub/inner.txt", "inner", ".txt", "sub/", false, "1 234 567", "" },
        { "readonly-dir", "readonly-dir", "", "", true, "<Dir>", "DR" },
        { "pipe", "pipe", "", "", false, "0", "S" },
        { ".hidden-pipe", "", ".hidden-pipe", "", false, "0", "HS" },
        { "sock", "sock", "", "", false, "0", "S" },
        // A link takes its target's kind: a device is a system entry.
        { "null", "null", "", "", false, "0", "S" },
    };
    // The loop looks up only the paths it expects, so this count is what catches an entry too
    // many.
    ASSERT_EQ(found.size(), std::size(rows));
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.path);
        const auto it = found.find(row.path);
        ASSERT_NE(it, found.end());
        const TKvFindElement& record = *it->second;
        EXPECT_EQ(record.Name(), row.name);
        EXPECT_EQ(record.Ext(), row.ext);
        // The folder text keeps its closing slash, so an entry directly in the root has the root
        // plus "/".
        EXPECT_EQ(record.Folder(), tree.root() + "/" + row.folder);
        EXPECT_EQ(record.IsDir, row.isDir);
        const auto cells = FillResultRow(record, ColumnSet::Normal);
        EXPECT_EQ(cells[colName], std::string("      ") + row.name);
        EXPECT_EQ(cells[colExt], row.ext);
        EXPECT_EQ(cells[colFolder], tree.root() + "/" + row.folder);
        EXPECT_EQ(cells[colSize], row.size);
        EXPECT_EQ(cells[colAttr], row.attr);
        EXPECT_EQ(cells[colPreviewHidden], "");
        EXPECT_EQ(cells[colPreview], "");
    }
}

TEST(SearcherRecords, NumberedInTheOrderFoundAndOnAcrossWalks)
{
    // Three files of the first tree pass "*.txt": "c/e.doc" fails the mask, and the folder "c"
    // fails it too but is still entered, which is how "c/d.txt" is found.
    TempTree first { FileItem("a.txt"), FileItem("b.txt"), FileItem("c/d.txt"), FileItem("c/e.doc") };
    TempTree second { FileItem("x.txt"), FileItem("y.txt") };
    TKvFileSearcher searcher;
    searcher.RunWalk(request(first.root(), "*.txt"));
    ASSERT_EQ(searcher.ResultCount(), 3u);
    // A second walk appends to the same list, numbering on.
    searcher.RunWalk(request(second.root(), "*.txt"));
    ASSERT_EQ(searcher.ResultCount(), 5u);
    for (std::size_t i = 0; i < searcher.ResultCount(); ++i) {
        const TKvFindElement& record = searcher.Results()[i];
        // Numbers start at 1 while positions start at 0: the second walk's first record sits at
        // position 3 and has number 4.
        EXPECT_EQ(record.Nr, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(FillResultRow(record, ColumnSet::Normal)[colNr], std::to_string(i + 1));
        const std::string& root = i < 3 ? first.root() : second.root();
        EXPECT_EQ(record.Folder().substr(0, root.size()), root);
    }
    // The base folder's own entries come before those of its subfolder.
    EXPECT_EQ(searcher.Results()[2].FullPath(), first.path("c/d.txt"));
}

TEST(SearcherRecords, TimesShowTheLocalTimeOfTheirInstant)
{
    // The zone is fixed so the expected texts do not depend on the machine's own. Berlin is one
    // hour ahead of UTC in January and two in July, so noon UTC reads 13:00 and 14:00.
    TimeZoneGuard zone("Europe/Berlin");
    constexpr std::int64_t winter = 1610712000; // 2021-01-15 12:00:00 UTC
    constexpr std::int64_t summer = 1626350400; // 2021-07-15 12:00:00 UTC
    // The two files have modified and accessed times crossed over, so swapped columns would show.
    TempTree tree { WithTimes(FileItem("winter.txt"), winter, summer), WithTimes(FileItem("summer.txt"), summer, winter),
        WithTimes(FolderItem("folder"), winter, winter) };
    TKvFileSearcher searcher;
    searcher.RunWalk(request(tree.root()));
    const auto found = resultsByPath(searcher, tree);
    ASSERT_EQ(found.size(), 3u);

    const auto winterCells = FillResultRow(*found.at("winter.txt"), ColumnSet::Normal);
    EXPECT_EQ(winterCells[colModified], "2021.01.15 13:00:00");
    EXPECT_EQ(winterCells[colAccessed], "2021.07.15 14:00:00");
    const auto summerCells = FillResultRow(*found.at("summer.txt"), ColumnSet::Normal);
    EXPECT_EQ(summerCells[colModified], "2021.07.15 14:00:00");
    EXPECT_EQ(summerCells[colAccessed], "2021.01.15 13:00:00");
    EXPECT_EQ(FillResultRow(*found.at("folder"), ColumnSet::Normal)[colModified], "2021.01.15 13:00:00");

    // Creation: the birth time where the file system keeps one, else the status-change time.
    struct statx sx {};
    ASSERT_EQ(statx(AT_FDCWD, tree.path("winter.txt").c_str(), 0, STATX_BTIME | STATX_CTIME, &sx), 0);
    // statx tells in stx_mask which fields it filled, so the birth time needs its bit set; one of
    // zero seconds and zero nanoseconds also counts as none, and the status-change time takes its
    // place.
    const bool hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0 && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    const std::int64_t created = hasBirthTime ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    EXPECT_EQ(winterCells[colCreated], testing::LibcLocalText(created));
}

TEST(SearcherRecords, FilesAndFoldersSwitches)
{
    TempTree tree { FileItem("a.txt"), FolderItem("dir.txt"), FileItem("dir.txt/b.txt") };
    struct Case {
        bool files;
        bool folders;
        std::set<std::string> found;
    };
    const Case cases[] = {
        { true, true, { "a.txt", "dir.txt", "dir.txt/b.txt" } },
        { true, false, { "a.txt", "dir.txt/b.txt" } },
        { false, true, { "dir.txt" } },
        { false, false, {} },
    };
    for (const Case& c : cases) {
        TKvFileSearcher searcher;
        TPreparedSearch r = request(tree.root(), "*.txt");
        r.Files = c.files;
        r.Folders = c.folders;
        searcher.RunWalk(r);
        std::set<std::string> found;
        for (const auto& [path, record] : resultsByPath(searcher, tree))
            found.insert(path);
        EXPECT_EQ(found, c.found) << "files " << c.files << " folders " << c.folders;
    }
}

/// Writes down the path the progress hook sees at each entry.
class CountingSearcher : public TKvFileSearcher {
public:
    std::vector<std::string> visitedPaths;

protected:
    void EntryVisited() override
    {
        // The path is noted before the base version runs. The base call must stay, or its own work
        // at each entry would be lost.
        visitedPaths.push_back(EntryPath());
        TKvFileSearcher::EntryVisited();
    }
};

TEST(SearcherProgress, EventsEveryHundredAndTextEveryFiveHundredEntries)
{
    // 1050 entries go 50 past the last fixed point, so the checks also show that the end of a walk
    // adds none.
    TempTree tree;
    for (int i = 0; i < 1050; ++i)
        tree.add(FileItem("f" + std::to_string(i)));

    CountingSearcher searcher;
    std::vector<std::int64_t> messageCounts;
    std::vector<std::string> texts;
    std::vector<std::size_t> early;
    testing::ObserverFunctions observer;
    observer.onEvents = [&] { messageCounts.push_back(searcher.EntryCount()); };
    observer.onText = [&](const std::string& text) { texts.push_back(text); };
    observer.onEarly = [&](std::size_t count) { early.push_back(count); };
    searcher.SetObserver(&observer);
    searcher.RunWalk(request(tree.root()));

    EXPECT_EQ(searcher.EntryCount(), 1050);
    EXPECT_EQ(searcher.ResultCount(), 1050u);
    EXPECT_EQ(messageCounts, (std::vector<std::int64_t> { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000 }));
    ASSERT_EQ(searcher.visitedPaths.size(), 1050u);
    ASSERT_EQ(texts.size(), 2u);
    // Position 499 is the 500th entry visited. The path comes from the noted visits because the
    // order in which a folder lists its files is not fixed.
    EXPECT_EQ(texts[0], " (500) " + searcher.visitedPaths[499]);
    EXPECT_EQ(texts[1], " (1000) " + searcher.visitedPaths[999]);
    EXPECT_EQ(searcher.StatusPath(), searcher.visitedPaths[999]);
    // The grid shows the first 39 results at once, one call each.
    std::vector<std::size_t> first39;
    for (std::size_t i = 1; i < 40; ++i)
        first39.push_back(i);
    EXPECT_EQ(early, first39);

    // A second walk counts from zero again.
    messageCounts.clear();
    // Entries count whether or not the mask accepts them: "f1*" fits only 161 names (f1, f10 to
    // f19, f100 to f199, f1000 to f1049), yet 1050 are counted and ten events raised.
    searcher.RunWalk(request(tree.root(), "f1*", false));
    EXPECT_EQ(searcher.EntryCount(), 1050);
    EXPECT_EQ(messageCounts.size(), 10u);
}

// The files a mask leaves out are counted at once, with the same fixed points and progress texts as when each of
// them is counted on its own.
TEST(SearcherProgress, FilesLeftOutGiveTheFixedPointsOfFilesCountedOneByOne)
{
    struct OneByOne : TKvFileSearcher {
    protected:
        void EntriesCounted(std::size_t count) override { TFileSearcher::EntriesCounted(count); }
    };
    TempTree tree;
    for (int i = 0; i < 1050; ++i)
        tree.add(FileItem("f" + std::to_string(i)));
    tree.add(FolderItem("sub"));
    for (int i = 0; i < 130; ++i)
        tree.add(FileItem("sub/g" + std::to_string(i)));
    struct Seen {
        std::vector<std::int64_t> points;
        std::vector<std::string> texts;
        std::int64_t entries = 0;
        bool operator==(const Seen&) const = default;
    };
    const auto walk = [&](TKvFileSearcher& searcher, const std::string& masks) {
        Seen seen;
        testing::ObserverFunctions observer;
        observer.onEvents = [&] { seen.points.push_back(searcher.EntryCount()); };
        observer.onText = [&](const std::string& text) { seen.texts.push_back(text); };
        searcher.SetObserver(&observer);
        searcher.RunWalk(request(tree.root(), masks));
        seen.entries = searcher.EntryCount();
        return seen;
    };
    for (const std::string masks : { "f1*", "*.none", "f1*;g12*" }) {
        TKvFileSearcher atOnce;
        OneByOne oneByOne;
        const Seen expected = walk(oneByOne, masks);
        EXPECT_EQ(expected.entries, 1050 + 1 + 130) << masks;
        ASSERT_EQ(expected.points.size(), 11u) << masks;
        ASSERT_EQ(expected.texts.size(), 2u) << masks;
        EXPECT_TRUE(walk(atOnce, masks) == expected) << masks;
    }
}

// An observer asking for time-based points with an interval of 0 gets one at every check: after each listed entry,
// before each folder entered and while each folder is listed (once per buffer of names), on top of the fixed
// points, which stay where they are.
TEST(SearcherProgress, TimedEventPointsAfterEveryEntryBeforeEveryFolderAndWhileListing)
{
    struct EveryCheckObserver : testing::ObserverFunctions {
        int EventIntervalMs() const override { return 0; }
    };
    struct Case {
        const char* what;
        int files;
        int folders;
        std::size_t points;
    };
    // Each sum adds one point per entry, one per subfolder entered and one per folder listed, the
    // root included. Four folders of three files give 4 folder entries, 4 steps into them, 12
    // files and 5 listings, 25 in all.
    const Case cases[] = {
        { "250 files", 250, 0, 250 + 1 },
        { "5 empty folders", 0, 5, 10 + 6 },
        { "3 files in each of 4 folders", 3, 4, 4 + 4 + 12 + 5 },
    };
    for (const Case& c : cases) {
        TempTree tree;
        for (int f = 0; f < c.folders; ++f)
            tree.add(FolderItem("d" + std::to_string(f)));
        for (int i = 0; i < c.files; ++i) {
            if (c.folders == 0) {
                tree.add(FileItem("f" + std::to_string(i)));
            } else {
                for (int f = 0; f < c.folders; ++f)
                    tree.add(FileItem("d" + std::to_string(f) + "/f" + std::to_string(i)));
            }
        }
        TKvFileSearcher searcher;
        EveryCheckObserver observer;
        std::vector<std::int64_t> points;
        observer.onEvents = [&] { points.push_back(searcher.EntryCount()); };
        searcher.SetObserver(&observer);
        searcher.RunWalk(request(tree.root()));
        EXPECT_EQ(points.size(), c.points) << c.what;
        // Without folders the files lie in the root, so max() keeps the factor at 1: 0 + 250 * 1 =
        // 250. Four folders of three files give 4 + 3 * 4 = 16.
        EXPECT_EQ(searcher.ResultCount(), static_cast<std::size_t>(c.folders + c.files * std::max(c.folders, 1)))
            << c.what;
    }
}

TEST(SearcherFilterName, MasksApplyToTheNamesOfShortcuts)
{
    TempTree tree { FileItem("a.lnk"), FileItem("ab.lnk"), FileItem("b.lnk"), FileItem("a.url"), FileItem("A.desktop"),
        FileItem("a.txt"), FileItem("a"), FileItem("sub/a.LNK") };
    struct Case {
        const char* masks;
        std::set<std::string> found;
    };
    const Case cases[] = {
        { "a", { "a.lnk", "a.url", "A.desktop", "sub/a.LNK" } },
        { "a*", { "a.lnk", "ab.lnk", "a.url", "A.desktop", "sub/a.LNK" } },
        { "b;ab", { "ab.lnk", "b.lnk" } },
        { "", { "a.lnk", "ab.lnk", "b.lnk", "a.url", "A.desktop", "sub/a.LNK" } },
        { "*.lnk", {} },
    };
    for (const Case& c : cases) {
        TKvFileSearcher searcher;
        TPreparedSearch filterName = request(tree.root(), c.masks);
        filterName.FilterNameMode = true;
        searcher.RunWalk(filterName);
        std::set<std::string> found;
        for (const auto& [path, record] : resultsByPath(searcher, tree))
            found.insert(path);
        EXPECT_EQ(found, c.found) << "masks " << c.masks;

        // The name masks live only for that walk: the next one takes the masks for the walk again.
        searcher.ClearResults();
        searcher.RunWalk(request(tree.root(), "a.txt"));
        ASSERT_EQ(searcher.ResultCount(), 1u) << "masks " << c.masks;
        EXPECT_EQ(searcher.Results()[0].FullPath(), tree.path("a.txt"));
    }
}

TEST(SearcherErrors, InvalidMaskThrowsAndLeavesNoResult)
{
    TempTree tree { FileItem("a.txt") };
    TKvFileSearcher searcher;
    try {
        searcher.RunWalk(request(tree.root(), "*.txt;[abc"));
        ADD_FAILURE() << "no error";
    } catch (const TKvError& e) {
        EXPECT_EQ(e.TypeName(), "EMaskError");
        // Only the failing mask is quoted, in capitals because the mask text is upper-cased before
        // it is parsed.
        EXPECT_STREQ(e.what(), "The char set in mask \"[ABC\" is not valid!");
    }
    EXPECT_EQ(searcher.ResultCount(), 0u);
    EXPECT_EQ(searcher.EntryCount(), 0);
    // The exception must not leave the searcher marked as running, since the same object then has
    // to do a normal walk.
    EXPECT_FALSE(searcher.Running());
    searcher.RunWalk(request(tree.root(), "*.txt"));
    EXPECT_EQ(searcher.ResultCount(), 1u);
}

// A front end that has no use for the whole list takes the results through a sink: the same records, numbered the
// same, in the same order, with the same observer calls, and the searcher's list stays empty.
TEST(SearcherSink, TheSinkGetsTheRecordsTheListWouldHold)
{
    TempTree tree { FileItem("a.txt", 3), FileItem("b.dat"), FileItem("sub/c.txt", 5), FolderItem("sub/d.txt"),
        FileItem("sub/e.txt") };
    struct KeepingSink : TResultSink {
        TResultList kept;
        void Keep(TKvFindElement&& record) override { kept.Append(std::move(record)); }
    };
    const auto rows = [](const TResultList& list) {
        std::vector<std::string> texts;
        for (const TKvFindElement* record : list.Items())
            texts.push_back(std::to_string(record->Nr) + " " + record->FullPath() + " "
                + ResultCellText(*record, colSize, ColumnSet::Normal));
        return texts;
    };
    const auto walk = [&](TKvFileSearcher& searcher, std::vector<std::size_t>& early) {
        testing::ObserverFunctions observer;
        observer.onEarly = [&](std::size_t count) { early.push_back(count); };
        searcher.SetObserver(&observer);
        searcher.RunWalk(request(tree.root(), "*.txt"));
        searcher.RunWalk(request(tree.root() + "/sub", "*.txt"));
        searcher.SetObserver(nullptr);
    };

    TKvFileSearcher listing;
    std::vector<std::size_t> listingEarly;
    walk(listing, listingEarly);

    TKvFileSearcher sinking;
    KeepingSink sink;
    sinking.SetResultSink(&sink);
    std::vector<std::size_t> sinkingEarly;
    walk(sinking, sinkingEarly);
    EXPECT_EQ(rows(sink.kept), rows(listing.Results()));
    ASSERT_EQ(sink.kept.Count(), 7u);
    EXPECT_EQ(sinkingEarly, listingEarly);
    EXPECT_TRUE(sinking.Results().Empty());
    EXPECT_EQ(sinking.ResultCount(), 7u);

    // Cleared, the numbering starts again.
    sinking.ClearResults();
    sink.kept.Clear();
    sinking.RunWalk(request(tree.root(), "a.txt"));
    ASSERT_EQ(sink.kept.Count(), 1u);
    EXPECT_EQ(sink.kept[0].Nr, 1);
}

} // namespace
} // namespace kelvane
