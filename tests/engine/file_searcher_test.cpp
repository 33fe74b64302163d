/*
 * Walks temporary folder trees and checks which hooks the searcher calls, in which order and with
 * which path, folder and level. A model reads the same tree straight from the file system and
 * works out the expected calls, which are then compared one by one with the recorded ones; other
 * tests use fixed lists. Some hooks act back on the running walk: they start a second one, stop it
 * or throw. Those tests check which calls still follow and that the searcher is no longer running
 * afterwards.
 */
#include "engine/file_searcher.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kv_error.h"
#include "recording_searcher.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::RecordingSearcher;
using testing::TempTree;
using testing::ScopedWorkingFolder;
using Hook = RecordingSearcher::Hook;
using Call = RecordingSearcher::Call;

// The model's counterpart of the masks "*.txt" and "*.TXT", so it ignores letter case. It is
// applied to folder names too, which is why a folder called "docs.txt" is a candidate.
bool endsWithTxt(const std::string& name)
{
    // Without this test size() - 4 would wrap around to a huge position and substr would throw.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a non-ASCII name can be as plain char.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".txt";
}

/// The switches of one walk.
struct WalkSettings {
    std::function<bool(const std::string&)> mask; // empty: every name
    bool subfolders = true;
    bool files = true;
    bool folders = true;
    // Full folder paths ending in a slash, compared exactly. Such a folder is not entered, but it
    // is still reported as an entry of its parent.
    std::vector<std::string> excluded;
};

WalkSettings settings(std::function<bool(const std::string&)> mask = {}, bool subfolders = true, bool files = true,
    bool folders = true, std::vector<std::string> excluded = {})
{
    WalkSettings result;
    result.mask = std::move(mask);
    result.subfolders = subfolders;
    result.files = files;
    result.folders = folders;
    result.excluded = std::move(excluded);
    return result;
}

/// The names of a folder in the walk's order: by their texts with a-z upper-cased, names equal so by their bytes.
void sortAsTheWalkDoes(std::vector<std::pair<std::string, bool>>& entries)
{
    const auto folded = [](std::string text) {
        for (char& c : text) {
            // Folding up rather than down decides where '_' (0x5F) goes: after "ZETA2", though it
            // would come before "zeta2".
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    };
    // The unfolded name as second key gives different names a fixed order: "ALPHA", "Alpha" and
    // "alpha" fold alike and then follow their bytes. std::string compares bytes as unsigned, so
    // non-ASCII names come after the ASCII ones.
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        return std::make_pair(folded(a.first), a.first) < std::make_pair(folded(b.first), b.first);
    });
}

/// What a walk should report, worked out independently with readdir and lstat: each folder's entries in name
/// order (candidate hook, then progress hook), the files that cannot be candidates (off, or failing the masks)
/// only counted after the others, then its subfolders depth-first, each announced by FolderEnter.
class WalkModel {
public:
    explicit WalkModel(WalkSettings settings = {})
        : m_settings(std::move(settings))
    {
    }

    // The base must be empty or end in a slash, because paths are made by plain concatenation. The
    // calls are cleared first, so one model can be asked more than once.
    std::vector<Call> expected(const std::string& base)
    {
        m_calls.clear();
        // This state is what visits report before anything has matched. With files and folders
        // both switched off, the first visits therefore carry the base itself as their path.
        m_current = { Hook::EntryVisited, base, base, 0, false, true };
        visit(base, 0);
        return m_calls;
    }

private:
    void visit(const std::string& folder, int level)
    {
        // An empty folder text means the working folder. Only the opening uses ".", so the paths
        // stay relative, "a.txt" and not "./a.txt". A folder that cannot be opened adds no calls.
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (dir == nullptr)
            return;
        std::vector<std::pair<std::string, bool>> entries;
        std::size_t plainFilesLeftOut = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            const std::string path = folder + name;
            // lstat does not follow links, so a link to a folder is no folder here and is never
            // descended into.
            const bool known = ::lstat(path.c_str(), &st) == 0;
            const bool isFolder = known && S_ISDIR(st.st_mode);
            // Only plain files can be left out of the sorted list. A link, or a name lstat fails
            // on, keeps its place in the name order even when it is no candidate, and is treated
            // as a file further down.
            const bool plainFile = known && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
            if (plainFile && !(m_settings.files && (!m_settings.mask || m_settings.mask(name)))) {
                ++plainFilesLeftOut;
                continue;
            }
            entries.emplace_back(name, isFolder);
        }
        ::closedir(dir);
        sortAsTheWalkDoes(entries);

        std::vector<std::string> subfolderNames;
        // A visit copies the last match or FolderEnter and changes only the hook. An entry that
        // fails the masks is therefore visited under the path reported before it.
        const auto countVisit = [this] {
            Call visited = m_current;
            visited.hook = Hook::EntryVisited;
            m_calls.push_back(visited);
        };
        for (const auto& [name, isFolder] : entries) {
            // Collected before the masks are looked at: masks choose candidates but do not keep
            // the walk out of a folder.
            if (isFolder)
                subfolderNames.push_back(name);
            if ((isFolder ? m_settings.folders : m_settings.files) && (!m_settings.mask || m_settings.mask(name))) {
                m_current = { Hook::EntryMatched, folder + name, folder, level, isFolder, true };
                m_calls.push_back(m_current);
            }
            countVisit();
        }
        // Every entry gets one visit, these files last. In the WalkOrder tree with "*.txt", the
        // base has six sorted entries and then one more visit for e.doc, which carries the path of
        // docs.txt, the last match.
        for (; plainFilesLeftOut > 0; --plainFilesLeftOut)
            countVisit();
        if (!m_settings.subfolders)
            return;
        const auto& excluded = m_settings.excluded;
        for (const std::string& name : subfolderNames) {
            // The slash is added because the excluded paths are written with one. An excluded
            // folder gets no FolderEnter, and nothing below it is seen.
            const std::string path = folder + name + "/";
            if (std::find(excluded.begin(), excluded.end(), path) != excluded.end())
                continue;
            // FolderEnter carries the parent's folder and level; only the entries inside the
            // subfolder get level + 1.
            m_current = { Hook::FolderEnter, folder + name, folder, level, true, true };
            m_calls.push_back(m_current);
            visit(path, level + 1);
        }
    }

    WalkSettings m_settings;
    std::vector<Call> m_calls;
    // Shared by all levels of the recursion and not restored on return. That does no harm, since
    // after a subfolder the parent makes no more visits and its next FolderEnter sets the state
    // anew.
    Call m_current {};
};

// Gives each test a fresh tree of 9 files and 7 folders. It holds folders whose names match
// "*.txt" (b/notes.txt and docs.txt), an upper-case ending, a hidden file and empty folders, so
// that masks, levels and descent can be told apart.
class WalkOrder : public ::testing::Test {
protected:
    WalkOrder()
        : tree { FileItem("a.txt"), FileItem("e.doc"), FileItem(".hidden.txt"), FileItem("b/x.txt"),
            FolderItem("b/notes.txt"), FileItem("b/c/y.TXT"), FileItem("b/c/deep/z.txt"), FileItem("b/c/deep/w.bin"),
            FileItem("d/z.txt"), FolderItem("empty"), FileItem("docs.txt/inside.doc") }
        , base(tree.root() + "/")
    {
    }

    // The sizes are compared first because the loop indexes both lists. A failed ASSERT leaves
    // only this helper, so the calling test goes on.
    void expectSameCalls(const std::vector<Call>& got, const std::vector<Call>& expected)
    {
        ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "call " << i;
    }

    // Must stay before base: members are initialised in the order of declaration, and base is
    // built from tree.root().
    TempTree tree;
    std::string base;
};

TEST_F(WalkOrder, EntriesOfAFolderComeBeforeItsSubfoldersDepthFirst)
{
    struct Case {
        const char* what;
        // The mask text given to the searcher. It has to mean the same as walk.mask, which only
        // the model uses.
        std::string masks;
        WalkSettings walk;
    };
    const Case cases[] = {
        { "no masks", "", settings() },
        { "masks pick candidates, every folder is walked", "*.txt", settings(endsWithTxt) },
        { "no subfolders", "", settings({}, false) },
        { "no subfolders, masks", "*.TXT", settings(endsWithTxt, false) },
        { "folders only", "", settings({}, true, false, true) },
        { "files only", "", settings({}, true, true, false) },
        { "neither: progress hook only", "", settings({}, true, false, false) },
        { "excluded folder", "", settings({}, true, true, true, { base + "b/c/" }) },
        { "two excluded folders", "*.txt", settings(endsWithTxt, true, true, true, { base + "b/", base + "empty/" }) },
        // Paths compare exactly: another letter case is another folder.
        { "exclusion in another case", "", settings({}, true, true, true, { base + "B/", base + "D/" }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSearcher searcher;
        searcher.ReportFiles = c.walk.files;
        searcher.ReportFolders = c.walk.folders;
        searcher.Walk(tree.root(), c.masks, c.walk.subfolders, c.walk.excluded, ';');
        // The searcher gets the root without a slash, while the model needs the slash in base; the
        // recorded calls must still be equal.
        expectSameCalls(searcher.calls, WalkModel(c.walk).expected(base));
        EXPECT_FALSE(searcher.Running());
    }
}

// The file system lists a folder in an order of its own (hash order on ext4, which differs between machines); the
// walk lists each folder in the order of its names, compared as the grid compares texts: bytes, with only a-z
// folded, names equal so in byte order. Files and folders are mixed in the first pass; the subfolders follow in
// the same order.
TEST(WalkNameOrder, EachFolderInTheOrderOfItsNamesThenItsSubfoldersInThatOrder)
{
    TempTree tree;
    for (const char* name : { "zeta2", "alpha", "_under", "Zeta", "a b", "\xC3\xA9", "10", "Alpha", "9", "\xC3\x89",
             "beta", "ALPHA", "long-name-b", "LONG-NAME-A", "sub-b/", "Sub-a/", "sub-b/y", "sub-b/X", "Sub-a/2",
             "Sub-a/10" }) {
        const std::string item = name;
        tree.add(item.back() == '/' ? FolderItem(item) : FileItem(item));
    }
    const std::string base = tree.root() + "/";
    // Names compare byte by byte, not as numbers, so "10" comes before "9". "a b" precedes "ALPHA"
    // because a space is less than 'L'. The contents of Sub-a and sub-b follow only after all
    // entries of the root.
    const std::vector<std::string> expected { "10", "9", "a b", "ALPHA", "Alpha", "alpha", "beta", "LONG-NAME-A",
        "long-name-b", "Sub-a", "sub-b", "Zeta", "zeta2", "_under", "\xC3\x89", "\xC3\xA9", "Sub-a/10", "Sub-a/2",
        "sub-b/X", "sub-b/y" };
    // The same order on every walk, with and without masks.
    for (const std::string masks : { "", "*" }) {
        RecordingSearcher searcher;
        searcher.Walk(tree.root(), masks, true, ';');
        std::vector<std::string> matched;
        for (const std::string& path : searcher.paths(Hook::EntryMatched))
            matched.push_back(path.substr(base.size()));
        EXPECT_EQ(matched, expected);
        EXPECT_EQ(searcher.paths(Hook::FolderEnter), (std::vector<std::string> { base + "Sub-a", base + "sub-b" }));
    }
}

// A large folder is put in order another way than a small one; the order is the same. Names that share long
// beginnings, differ only in letter case, end within the first eight bytes or hold bytes that are not ASCII.
TEST(WalkNameOrder, ALargeFolderIsInTheSameOrder)
{
    TempTree tree;
    std::vector<std::pair<std::string, bool>> names;
    const char* stems[] = { "lib", "LIB", "library-of-things-", "Library-Of-Things-", "x", "\xC3\xA9t\xC3\xA9", "_", "Z" };
    // A simple generator with a fixed start, so each run makes the same names. Its unsigned
    // arithmetic may overflow, which wraps by the rules of the language.
    unsigned seed = 12345;
    for (int i = 0; i < 900; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The 8 is the number of stems and must change with that list.
        std::string name = stems[seed % 8];
        const unsigned number = (seed >> 8) % 5000;
        name += std::to_string(number);
        // The optional letter yields pairs such as "x12a" and "x12A", which fold alike and are
        // ordered only by their bytes.
        if ((seed >> 20) % 3 == 0)
            name += (seed >> 22) % 2 ? "a" : "A";
        // A folder holds a name once, so a repeated name must not enter the expected list twice.
        if (std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; }) != names.end())
            continue;
        names.emplace_back(name, false);
        tree.add(FileItem(name));
    }
    // Repeated names were dropped, so this makes sure that enough are left for the folder to count
    // as a large one.
    ASSERT_GT(names.size(), 600u);
    sortAsTheWalkDoes(names);
    std::vector<std::string> expected;
    for (const auto& [name, isFolder] : names)
        expected.push_back(tree.path(name));
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "", false, ';');
    EXPECT_EQ(searcher.paths(Hook::EntryMatched), expected);
}

TEST_F(WalkOrder, ListsEveryEntryOnceAndNeverTheDotEntries)
{
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "", true, ';');
    const auto matched = searcher.paths(Hook::EntryMatched);
    // A path reported twice would make the set smaller than the list.
    const std::set<std::string> unique(matched.begin(), matched.end());
    EXPECT_EQ(unique.size(), matched.size());
    // 9 files and 7 folders.
    EXPECT_EQ(matched.size(), 16u);
    EXPECT_EQ(searcher.count(Hook::EntryVisited), 16u);
    for (const std::string& path : matched) {
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_FALSE(name.empty());
    }
    EXPECT_TRUE(unique.contains(base + "b/c/deep/w.bin"));
    EXPECT_TRUE(unique.contains(base + "empty"));
}

TEST_F(WalkOrder, LevelCountsTheFoldersDescendedInto)
{
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "", true, ';');
    // The level belongs to the folder that lists the entry, so the folder b/c has level 1 like the
    // file b/x.txt beside it, and its own contents have level 2.
    std::map<std::string, int> levels;
    for (const Call& call : searcher.calls) {
        if (call.hook == Hook::EntryMatched)
            levels[call.path.substr(base.size())] = call.level;
    }
    EXPECT_EQ(levels["a.txt"], 0);
    EXPECT_EQ(levels["b"], 0);
    EXPECT_EQ(levels["b/x.txt"], 1);
    EXPECT_EQ(levels["b/c"], 1);
    EXPECT_EQ(levels["b/c/y.TXT"], 2);
    EXPECT_EQ(levels["b/c/deep/z.txt"], 3);
}

TEST_F(WalkOrder, BaseWithOrWithoutTrailingSlashWalksTheSame)
{
    RecordingSearcher plain;
    plain.Walk(tree.root(), "*.txt", true, ';');
    RecordingSearcher slashed;
    slashed.Walk(base, "*.txt", true, ';');
    expectSameCalls(slashed.calls, plain.calls);
    // Equal calls show only that both walks agree. This loop fixes the form as well: the folder
    // ends in a slash and holds no doubled one.
    for (const Call& call : plain.calls) {
        ASSERT_EQ(call.folder.back(), '/');
        EXPECT_EQ(call.folder.find("//"), std::string::npos) << call.folder;
    }
}

TEST_F(WalkOrder, EmptyBaseWalksTheWorkingFolderWithRelativeNames)
{
    // The walk and the model both read the working folder, so the guard has to come before them
    // and last until both are done.
    ScopedWorkingFolder guard(tree.root());
    RecordingSearcher searcher;
    searcher.Walk("", "", true, ';');
    expectSameCalls(searcher.calls, WalkModel().expected(""));
    const auto matched = searcher.paths(Hook::EntryMatched);
    const std::set<std::string> paths(matched.begin(), matched.end());
    EXPECT_TRUE(paths.contains("a.txt"));
    EXPECT_TRUE(paths.contains("b/c/deep/z.txt"));
    for (const Call& call : searcher.calls) {
        if (call.level == 0 && call.hook == Hook::EntryMatched) {
            EXPECT_EQ(call.folder, "");
        }
    }
}

TEST_F(WalkOrder, ExcludedFolderIsStillAnEntryOfItsParent)
{
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "", true, { base + "b/" }, ';');
    const auto matched = searcher.paths(Hook::EntryMatched);
    EXPECT_NE(std::find(matched.begin(), matched.end(), base + "b"), matched.end());
    for (const Call& call : searcher.calls) {
        // rfind with position 0 can match only at the start, so this says that no path begins with
        // "b/" below the base. The entry "b" itself has no slash and passes.
        EXPECT_NE(call.path.rfind(base + "b/", 0), 0u) << call.path;
        if (call.hook == Hook::FolderEnter) {
            EXPECT_NE(call.path, base + "b");
        }
    }
    // Of the 7 folders, b is excluded and hides c, deep and its notes.txt with it.
    EXPECT_EQ(searcher.count(Hook::FolderEnter), 3u); // d, empty, docs.txt
}

TEST_F(WalkOrder, WalkingAgainWhileWalkingFails)
{
    RecordingSearcher searcher;
    std::vector<std::string> errors;
    searcher.onCall = [&](RecordingSearcher& self, const Call& call) {
        // Only the first visit tries a second walk; once an error is noted, the later visits
        // return at once.
        if (call.hook != Hook::EntryVisited || !errors.empty())
            return;
        EXPECT_TRUE(self.Running());
        try {
            // The error is caught inside the hook, so it does not pass through the outer walk,
            // which can go on.
            self.Walk(tree.root(), "", true, ';');
        } catch (const TKvError& e) {
            errors.push_back(e.TypeName() + ": " + e.what());
        }
    };
    searcher.Walk(tree.root(), "", true, ';');
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "EFileSearcherError: The file searcher is already searching!");
    // The refused walk left the running one alone: it went on to the end.
    EXPECT_EQ(searcher.count(Hook::EntryVisited), 16u);
    EXPECT_FALSE(searcher.Running());
}

TEST_F(WalkOrder, StopFromTheProgressHookEndsAfterTheEntryInHand)
{
    const std::vector<Call> full = WalkModel().expected(base);
    const std::size_t visits = static_cast<std::size_t>(
        std::count_if(full.begin(), full.end(), [](const Call& c) { return c.hook == Hook::EntryVisited; }));
    ASSERT_EQ(visits, 16u);

    // Stop at every entry in turn.
    for (std::size_t stopAt = 1; stopAt <= visits; ++stopAt) {
        SCOPED_TRACE("stopped at visit " + std::to_string(stopAt));
        RecordingSearcher searcher;
        std::size_t seen = 0;
        std::size_t stopCall = 0;
        int stopLevel = 0;
        searcher.onCall = [&](RecordingSearcher& self, const Call& call) {
            if (call.hook == Hook::EntryVisited && ++seen == stopAt) {
                // The checks below count the call in hand as already recorded, so stopCall - 1 is
                // the index of the visit that stopped the walk.
                stopCall = self.calls.size();
                stopLevel = call.level;
                self.StopWalk();
            }
        };
        searcher.Walk(tree.root(), "", true, ';');
        EXPECT_FALSE(searcher.Running());
        ASSERT_GT(stopCall, 0u);
        // Up to the stop the walk is the full walk.
        ASSERT_LE(stopCall, full.size());
        for (std::size_t i = 0; i < stopCall; ++i)
            ASSERT_EQ(searcher.calls[i], full[i]) << "call " << i;
        // After it no folder is listed: each folder being walked, innermost first, enters the next subfolder it
        // would have entered (the current folder its first one, wherever it stands in the listing) and ends there.
        std::vector<std::string> expectedEnters;
        std::string folder = full[stopCall - 1].folder;
        // Stopping inside b/c/ at level 2 expects three more enters: b/c/deep, then b/notes.txt,
        // then d. The search starts at stopCall, so c and b, which were entered earlier, are not
        // found again. A level with no subfolder left adds nothing.
        for (int level = stopLevel; level >= 0; --level) {
            for (std::size_t i = stopCall; i < full.size(); ++i) {
                if (full[i].hook == Hook::FolderEnter && full[i].level == level && full[i].folder == folder) {
                    expectedEnters.push_back(full[i].path);
                    break;
                }
            }
            // Goes up to the parent: "b/c/" loses its slash and is then cut after the slash
            // before, giving "b/". After level 0 the result is no longer used.
            folder.pop_back();
            folder.erase(folder.rfind('/') + 1);
        }
        std::vector<std::string> enters;
        for (std::size_t i = stopCall; i < searcher.calls.size(); ++i) {
            EXPECT_EQ(searcher.calls[i].hook, Hook::FolderEnter) << ::testing::PrintToString(searcher.calls[i]);
            EXPECT_FALSE(searcher.calls[i].running);
            enters.push_back(searcher.calls[i].path);
        }
        EXPECT_EQ(enters, expectedEnters);
    }
}

TEST_F(WalkOrder, StopFromTheCandidateHookStillFinishesThatEntry)
{
    RecordingSearcher searcher;
    searcher.onCall = [](RecordingSearcher& self, const Call& call) {
        // The first such entry in the walk is b/c/deep/z.txt, since b is walked to its depths
        // before d.
        if (call.hook == Hook::EntryMatched && call.path.ends_with("z.txt"))
            self.StopWalk();
    };
    searcher.Walk(tree.root(), "", true, ';');
    std::size_t stop = 0;
    while (stop < searcher.calls.size()
        && !(searcher.calls[stop].hook == Hook::EntryMatched && searcher.calls[stop].path.ends_with("z.txt")))
        ++stop;
    ASSERT_LT(stop + 1, searcher.calls.size() + 1);
    // Makes sure there is a call after the match before it is read.
    ASSERT_LT(stop + 1, searcher.calls.size());
    EXPECT_EQ(searcher.calls[stop + 1].hook, Hook::EntryVisited);
    EXPECT_EQ(searcher.calls[stop + 1].path, searcher.calls[stop].path);
    // By the rule of the test above, these are b/notes.txt and d: deep has no subfolders, b/c/ has
    // no other one, and b/ and the base each enter one more.
    for (std::size_t i = stop + 2; i < searcher.calls.size(); ++i)
        EXPECT_EQ(searcher.calls[i].hook, Hook::FolderEnter);
}

TEST_F(WalkOrder, ExceptionFromAHookEndsTheWalkAndTheSearcherWalksAgain)
{
    const Hook throwers[] = { Hook::EntryMatched, Hook::EntryVisited, Hook::FolderEnter };
    const std::vector<Call> full = WalkModel().expected(base);
    for (const Hook thrower : throwers) {
        SCOPED_TRACE(testing::HookName(thrower));
        RecordingSearcher searcher;
        std::size_t thrownAt = 0;
        searcher.onCall = [&](RecordingSearcher& self, const Call& call) {
            // Throw from inside a subfolder, so that open folders must unwind.
            if (call.hook == thrower && call.level >= 1 && thrownAt == 0) {
                thrownAt = self.calls.size();
                throw std::runtime_error("hook failed");
            }
        };
        // The inner catch checks the message and throws again, because EXPECT_THROW itself checks
        // only the type.
        EXPECT_THROW(
            {
                try {
                    searcher.Walk(tree.root(), "", true, ';');
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "hook failed");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_FALSE(searcher.Running());
        ASSERT_GT(thrownAt, 0u);
        EXPECT_EQ(searcher.calls.size(), thrownAt) << "the walk went on after the exception";

        // The same searcher is used again on purpose: anything left over from the broken walk
        // would show as a difference from the full list.
        searcher.onCall = nullptr;
        searcher.calls.clear();
        searcher.Walk(tree.root(), "", true, ';');
        expectSameCalls(searcher.calls, full);
    }
}

TEST_F(WalkOrder, InvalidMaskFailsBeforeAnythingIsListed)
{
    RecordingSearcher searcher;
    try {
        // The first mask is valid and the second lacks its closing bracket. No calls may be
        // recorded, so the whole list has to be checked before any folder is read.
        searcher.Walk(tree.root(), "*.txt;[abc", true, ';');
        ADD_FAILURE() << "no error";
    } catch (const TKvError& e) {
        EXPECT_EQ(e.TypeName(), "EMaskError");
        // The message names only the faulty mask, and in upper case.
        EXPECT_STREQ(e.what(), "The char set in mask \"[ABC\" is not valid!");
    }
    EXPECT_TRUE(searcher.calls.empty());
    EXPECT_FALSE(searcher.Running());
    searcher.Walk(tree.root(), "*.txt", true, ';');
    EXPECT_FALSE(searcher.calls.empty());
}

TEST(WalkBase, MissingFolderOrFileGivesNothing)
{
    TempTree tree { FileItem("file.txt"), FolderItem("folder") };
    const std::string bases[] = { tree.path("missing"), tree.path("missing/"), tree.path("file.txt"),
        tree.path("file.txt/"), tree.path("folder/missing") };
    for (const std::string& base : bases) {
        RecordingSearcher searcher;
        // A base that is missing or is a file counts as an empty walk and not as an error, with or
        // without a slash at its end.
        EXPECT_NO_THROW(searcher.Walk(base, "", true, ';')) << base;
        EXPECT_TRUE(searcher.calls.empty()) << base;
        EXPECT_FALSE(searcher.Running());
    }
}

TEST(WalkBase, BaseMayBeALinkToAFolder)
{
    TempTree tree { FileItem("real/a.txt"), FileItem("real/sub/b.txt"), testing::LinkItem("link", "real") };
    RecordingSearcher searcher;
    // A link given as the base is followed, unlike a link met during a walk in the model. The
    // paths keep the link's name and do not change to "real", and the folder "sub" is entered
    // though it fails the mask.
    searcher.Walk(tree.path("link"), "*.txt", true, ';');
    const auto matched = searcher.paths(Hook::EntryMatched);
    const std::set<std::string> paths(matched.begin(), matched.end());
    EXPECT_EQ(paths, (std::set<std::string> { tree.path("link/a.txt"), tree.path("link/sub/b.txt") }));
}

TEST(WalkBase, DeepTreeKeepsItsPaths)
{
    // Deeper than the walk keeps folders open: the deepest folders are opened by their whole path.
    TempTree tree;
    std::string relative;
    // Gives "e/d/e/d/..." with 230 folders, each inside the one before.
    for (int i = 0; i < 230; ++i)
        relative += (i % 2 ? "d/" : "e/");
    tree.add(FileItem(relative + "bottom.txt"));
    tree.add(FileItem("top.txt"));

    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "*.txt", true, ';');
    const auto matched = searcher.paths(Hook::EntryMatched);
    ASSERT_EQ(matched.size(), 2u);
    // top.txt comes first because the entries of the root precede its subfolders. The folders
    // themselves fail the mask, so only two matches remain.
    EXPECT_EQ(matched[0], tree.path("top.txt"));
    EXPECT_EQ(matched[1], tree.path(relative + "bottom.txt"));
    // Entries of the root have level 0, so those of the 230th folder have level 230.
    EXPECT_EQ(searcher.calls.back().level, 230);
    EXPECT_EQ(searcher.count(Hook::FolderEnter), 230u);

    // The same from the working folder, with relative paths.
    ScopedWorkingFolder guard(tree.root());
    RecordingSearcher relativeSearcher;
    relativeSearcher.Walk("", "bottom.txt", true, ';');
    EXPECT_EQ(relativeSearcher.paths(Hook::EntryMatched), std::vector<std::string> { relative + "bottom.txt" });
}

} // namespace
} // namespace kelvane
