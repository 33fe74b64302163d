// The text search through documents and archives: the extraction helper's text goes through the matcher of every
// mode, archive members become rows of their own, and a file the helper cannot read costs only that file.

#include "engine/kv_file_searcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/cache_folder.h"
#include "content/extract_cache.h"
#include "content/whole_text_matcher.h"
#include "document_corpus.h"
#include "document_writer.h"
#include "program_output.h"
#include "search_helpers.h"
#include "search_outcome.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveFormat;
using testing::ContentItem;
using testing::Holds;
using testing::TempTree;
using testing::TreeItem;

std::vector<TreeItem> corpus()
{
    const std::string zip
        = testing::MakeArchive(ArchiveFormat::Zip, { { "src/a.txt", "a budget line" }, { "src/b.txt", "nothing" } });
    return {
        ContentItem("report.pdf", testing::MakePdf({ "quarterly figures", "the budget for next year" })),
        ContentItem("letter.docx", testing::MakeDocx({ "dear reader", "about the Budget" })),
        ContentItem("sheet.xlsx", testing::MakeXlsx({ "costs", "budget total" }, "42")),
        ContentItem("book.epub", testing::MakeEpub({ "chapter one", "no money here" })),
        ContentItem("old.zip", zip),
        ContentItem("old.tar.gz", testing::MakeArchive(ArchiveFormat::TarGz, { { "docs/c.txt", "budget again" } })),
        ContentItem("old.7z", testing::MakeArchive(ArchiveFormat::SevenZip, { { "d.txt", "the budget" } })),
        ContentItem("nested.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "inner.zip", zip } })),
        ContentItem("plain.txt", "budget in plain text"),
        // Damaged and hostile copies: none of them may stop the search.
        ContentItem("cut.zip", zip.substr(0, zip.size() / 2)),
        ContentItem("cut.pdf", testing::MakePdf({ "budget" }).substr(0, 40)),
        ContentItem("noise.zip", "PK\x03\x04" + std::string(3000, '\x9c')),
        ContentItem("bomb.zip",
            testing::MakeArchive(
                ArchiveFormat::Zip, { { "bomb.txt", std::string(16u << 20, 'a') + "budget" }, { "ok.txt", "fine" } })),
        ContentItem("locked.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "secret.txt", "budget" } }, "password")),
        ContentItem("crash.pdf", "KELVANE-TEST-CRASH"),
    };
}

TSearchRequest documentsRequest(const std::string& base, const std::string& text, TTextMode mode, bool documents)
{
    TSearchRequest request = testing::MakeTextRequest(base, text, mode, false, false);
    request.Documents = documents;
    request.Extraction.program = KELVANE_EXTRACT_PROGRAM;
    request.Extraction.testHooks = true;
    request.Extraction.memoryBytes = 256ull << 20;
    return request;
}

struct Found {
    // Path below the tree, the attribute letters and the preview of each row, in the order of the results.
    std::vector<std::string> rows;
    std::vector<std::string> previews;
    std::vector<std::string> unreadable;
    std::vector<std::string> reasons;
};

Found search(const TempTree& tree, const TSearchRequest& request, int workers)
{
    Found found;
    const testing::SearchOutcome outcome = testing::SearchBelow(tree.root(), request, workers);
    for (const testing::FoundRow& row : outcome.rows) {
        found.rows.push_back(row.path + " " + row.attributes);
        found.previews.push_back(row.preview);
    }
    for (const testing::UnreadableFound& item : outcome.unreadable) {
        found.unreadable.push_back(item.path);
        found.reasons.push_back(item.reason);
    }
    return found;
}

std::vector<std::string> paths(const Found& found)
{
    std::vector<std::string> out;
    for (const std::string& row : found.rows)
        out.push_back(row.substr(0, row.find(' ')));
    return out;
}

class DocumentSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const TreeItem& item : corpus())
            tree.add(item);
    }
    TempTree tree;
};

TEST_F(DocumentSearch, DocumentsAndArchiveMembersAreFoundInWalkOrderForEveryWorkerCount)
{
    const std::vector<std::string> expected = { "letter.docx", "nested.zip/inner.zip/src/a.txt", "old.7z/d.txt",
        "old.tar.gz/docs/c.txt", "old.zip/src/a.txt", "plain.txt", "report.pdf", "sheet.xlsx" };
    for (const int workers : { 0, 2, 8 }) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        const Found found = search(tree, documentsRequest(tree.root(), "budget", TTextMode::Text, true), workers);
        EXPECT_EQ(paths(found), expected);
        // A member row is marked as inside an archive; a file of the folder is not.
        for (const std::string& row : found.rows) {
            const bool member = row.find(".zip/") != std::string::npos || row.find(".7z/") != std::string::npos
                || row.find(".gz/") != std::string::npos;
            EXPECT_EQ(row.back() == 'Z', member) << row;
        }
        ASSERT_EQ(found.previews.size(), expected.size());
        EXPECT_NE(found.previews[0].find("about the Budget"), std::string::npos) << found.previews[0];
        EXPECT_NE(found.previews[4].find("a budget line"), std::string::npos) << found.previews[4];
        // The helper's crash, the truncated and noisy files are reported; the search went on past each of them.
        for (const char* name : { "crash.pdf", "cut.pdf", "cut.zip", "noise.zip" })
            EXPECT_NE(std::find(found.unreadable.begin(), found.unreadable.end(), name), found.unreadable.end())
                << name;
        for (const char* name : { "letter.docx", "old.zip", "plain.txt", "report.pdf", "locked.zip" })
            EXPECT_EQ(std::find(found.unreadable.begin(), found.unreadable.end(), name), found.unreadable.end())
                << name;
    }
}

TEST_F(DocumentSearch, WithoutTheSwitchOnlyTheFilesOwnBytesAreSearched)
{
    const Found found = search(tree, documentsRequest(tree.root(), "budget", TTextMode::Text, false), 0);
    // The test PDF keeps its page text uncompressed, so its bytes hold the word; nothing inside an archive is read.
    EXPECT_EQ(paths(found), std::vector<std::string>({ "plain.txt", "report.pdf" }));
    EXPECT_TRUE(found.unreadable.empty());
}

struct ModeCase {
    const char* text;
    TTextMode mode;
    std::vector<std::string> files;
};

TEST_F(DocumentSearch, ExtractedTextGoesThroughTheMatcherOfEveryMode)
{
    const ModeCase cases[] = {
        { "quarterly", TTextMode::Text, { "report.pdf" } },
        { "dear AND budget", TTextMode::Query, { "letter.docx" } },
        { "\"budget line\"", TTextMode::Query, { "nested.zip/inner.zip/src/a.txt", "old.zip/src/a.txt" } },
        { "budget (total|again)", TTextMode::Regex, { "old.tar.gz/docs/c.txt", "sheet.xlsx" } },
        { "chapter\\s+one", TTextMode::Regex, { "book.epub" } },
    };
    // The regular expressions need the pattern matcher of the build; without it the other modes are still checked.
    const bool regexAvailable = CompileRegexSource("a", false, false, nullptr) != nullptr;
    for (const ModeCase& c : cases) {
        if (c.mode == TTextMode::Regex && !regexAvailable)
            continue;
        for (const int workers : { 0, 2 }) {
            SCOPED_TRACE(std::string(c.text) + " workers " + std::to_string(workers));
            EXPECT_EQ(paths(search(tree, documentsRequest(tree.root(), c.text, c.mode, true), workers)), c.files);
        }
    }
}

// A helper that hangs on a file is killed at the deadline and started again: the search goes on past it.
TEST(DocumentSearchLimits, AHangingHelperCostsOnlyItsFile)
{
    TempTree tree;
    for (const TreeItem& item :
        { ContentItem("a-hang.pdf", "KELVANE-TEST-HANG"), ContentItem("b.docx", testing::MakeDocx({ "budget" })),
            ContentItem("c-hang.pdf", "KELVANE-TEST-HANG"), ContentItem("d.txt", "budget") })
        tree.add(item);
    for (const int workers : { 0, 2 }) {
        SCOPED_TRACE(workers);
        TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
        request.Extraction.deadline = std::chrono::milliseconds(300);
        const Found found = search(tree, request, workers);
        EXPECT_EQ(paths(found), std::vector<std::string>({ "b.docx", "d.txt" }));
        EXPECT_EQ(found.unreadable, std::vector<std::string>({ "a-hang.pdf", "c-hang.pdf" }));
    }
}

// The helpers of this process that hold `path` open, as the file they are reading: the children of its threads
// (each worker starts its own helper).
std::vector<pid_t> helpersReading(const std::string& path)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& thread : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(thread.path() / "children");
        for (long child = 0; children >> child;) {
            std::error_code fdError;
            for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", fdError)) {
                std::error_code linkError;
                if (fs::read_symlink(fd.path(), linkError) == path) {
                    found.push_back(static_cast<pid_t>(child));
                    break;
                }
            }
        }
    }
    return found;
}

// A helper killed from outside while it reads a file costs that file alone: the search goes on with a new helper.
// The file it reads holds the helper until then (the deadline is far off), so the kill comes mid-file.
TEST(DocumentSearchLimits, AHelperKilledMidSearchCostsOnlyItsFile)
{
    TempTree tree;
    for (const TreeItem& item :
        { ContentItem("a.docx", testing::MakeDocx({ "budget" })), ContentItem("b-held.pdf", "KELVANE-TEST-HANG"),
            ContentItem("c.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "m.txt", "the budget" } })),
            ContentItem("d.pdf", testing::MakePdf({ "budget" })) })
        tree.add(item);
    for (const int workers : { 0, 2 }) {
        SCOPED_TRACE(workers);
        TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
        request.Extraction.deadline = std::chrono::milliseconds(120000);
        request.TextCache = false;
        std::atomic<bool> searching { true };
        std::atomic<int> kills { 0 };
        // One kill, of a helper seen reading the file for a while: the request has reached it whole, so the kill
        // comes mid-file and not while the file is being handed over (which the client takes as a helper that
        // ended between two files, and hands the file to a new one).
        std::thread killer([&] {
            pid_t seen = 0;
            auto seenAt = std::chrono::steady_clock::now();
            while (searching.load() && kills.load() == 0) {
                for (const pid_t helper : helpersReading(tree.path("b-held.pdf"))) {
                    if (helper != seen) {
                        seen = helper;
                        seenAt = std::chrono::steady_clock::now();
                    } else if (std::chrono::steady_clock::now() - seenAt > std::chrono::milliseconds(50)
                        && ::kill(helper, SIGKILL) == 0) {
                        kills.fetch_add(1);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const Found found = search(tree, request, workers);
        searching.store(false);
        killer.join();
        EXPECT_GE(kills.load(), 1);
        EXPECT_EQ(paths(found), std::vector<std::string>({ "a.docx", "c.zip/m.txt", "d.pdf" }));
        EXPECT_EQ(found.unreadable, std::vector<std::string>({ "b-held.pdf" }));
        ASSERT_EQ(found.reasons.size(), 1u);
        EXPECT_NE(found.reasons[0].find("crashed"), std::string::npos) << found.reasons[0];
    }
}

struct CacheDamage {
    const char* name;
    std::uintmax_t (*keep)(std::uintmax_t size);
};

// A cache database cut short between two searches is made again: the next search reads the documents anew and
// keeps their texts, which the one after takes without the helper.
TEST_F(DocumentSearch, ACacheCutShortIsMadeAgain)
{
    const CacheDamage cases[] = {
        { "cut in half", [](std::uintmax_t size) { return size / 2; } },
        { "cut below its first page", [](std::uintmax_t) -> std::uintmax_t { return 100; } },
        { "emptied", [](std::uintmax_t) -> std::uintmax_t { return 0; } },
    };
    const TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
    const Found first = search(tree, request, 2);
    ASSERT_FALSE(first.rows.empty());
    TSearchRequest withoutHelper = request;
    withoutHelper.Extraction.program = tree.root() + "/no-such-helper";
    const std::string database = DefaultCacheFolder() + "/" + ExtractCache::kFileName;
    for (const CacheDamage& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(database));
        fs::resize_file(database, c.keep(fs::file_size(database)));
        for (const int workers : { 0, 2 }) {
            SCOPED_TRACE(workers);
            const Found again = search(tree, workers == 0 ? request : withoutHelper, workers);
            EXPECT_EQ(again.rows, first.rows);
            EXPECT_EQ(again.previews, first.previews);
            EXPECT_EQ(again.unreadable, first.unreadable);
        }
    }
}

// The texts of a first search are kept: a second one finds the same rows without the helper (here: a program
// that does not exist), until a file changes; without the cache every document needs the helper again.
TEST_F(DocumentSearch, ASecondSearchTakesTheTextsTheFirstExtracted)
{
    const TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
    const Found first = search(tree, request, 0);
    ASSERT_TRUE(Holds(paths(first), "report.pdf"));

    TSearchRequest withoutHelper = request;
    withoutHelper.Extraction.program = tree.root() + "/no-such-helper";
    for (const int workers : { 0, 2 }) {
        SCOPED_TRACE(workers);
        const Found again = search(tree, withoutHelper, workers);
        EXPECT_EQ(again.rows, first.rows);
        EXPECT_EQ(again.previews, first.previews);
    }

    TSearchRequest uncached = withoutHelper;
    uncached.TextCache = false;
    const Found fresh = search(tree, uncached, 0);
    EXPECT_EQ(paths(fresh), std::vector<std::string>({ "plain.txt" }));
    EXPECT_TRUE(Holds(fresh.unreadable, "report.pdf"));

    // A changed file is read again, which the missing helper cannot do: its kept text is not taken for it.
    tree.add(ContentItem("report.pdf", testing::MakePdf({ "the budget, revised once more" })));
    const Found changed = search(tree, withoutHelper, 0);
    EXPECT_FALSE(Holds(paths(changed), "report.pdf"));
    EXPECT_TRUE(Holds(changed.unreadable, "report.pdf"));
    EXPECT_TRUE(Holds(paths(changed), "letter.docx"));
}

struct MaskCase {
    const char* masks;
    std::vector<std::string> files;
};

// Names inside archives are matched by the masks as any name: an archive whose name the masks leave out is still
// read for its members, and gives no row of its own.
TEST_F(DocumentSearch, TheMasksMatchTheNamesOfMembersAsAnyName)
{
    const MaskCase cases[] = {
        { "*.txt",
            { "nested.zip/inner.zip/src/a.txt", "old.7z/d.txt", "old.tar.gz/docs/c.txt", "old.zip/src/a.txt",
                "plain.txt" } },
        { "a.*", { "nested.zip/inner.zip/src/a.txt", "old.zip/src/a.txt" } },
        { "*.docx;c.txt", { "letter.docx", "old.tar.gz/docs/c.txt" } },
        { "*.zip", {} },
        { "*.pdf", { "report.pdf" } },
    };
    for (const MaskCase& c : cases) {
        for (const int workers : { 0, 2 }) {
            SCOPED_TRACE(std::string(c.masks) + " workers " + std::to_string(workers));
            TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
            request.MaskText = c.masks;
            EXPECT_EQ(paths(search(tree, request, workers)), c.files);
        }
    }
}

// What unzip -p finds in the valid zip archives, member by member, the search finds too; the word is looked for in
// unzip's output here, without regard to letter case as the search does.
TEST_F(DocumentSearch, ZipMembersAgreeWithUnzipAndGrep)
{
    const std::string unzip = testing::FindProgram("unzip");
    if (unzip.empty())
        GTEST_SKIP() << "unzip is not installed: the comparison with it is skipped";
    const std::vector<std::pair<std::string, std::string>> archives
        = { { "old.zip", "src/a.txt" }, { "old.zip", "src/b.txt" } };
    std::vector<std::string> expected;
    for (const auto& [archive, member] : archives) {
        const auto output = testing::RunProgram({ unzip, "-p", tree.path(archive), member });
        ASSERT_TRUE(output.has_value() && output->exitCode == 0) << archive << "/" << member;
        if (testing::HoldsWord(output->out, "budget"))
            expected.push_back(archive + "/" + member);
    }
    ASSERT_FALSE(expected.empty());
    TSearchRequest request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
    request.MaskText = "*.zip;a.txt;b.txt";
    std::vector<std::string> found;
    for (const std::string& path : paths(search(tree, request, 2)))
        if (path.rfind("old.zip/", 0) == 0)
            found.push_back(path);
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace kelvane

namespace kelvane {
namespace {

std::vector<std::pair<std::string, std::string>> unreadableWithReasons(const Found& found)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < found.unreadable.size(); ++i)
        out.emplace_back(found.unreadable[i], found.reasons[i]);
    std::sort(out.begin(), out.end());
    return out;
}

class UnreadableDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string zip = testing::MakeArchive(ArchiveFormat::Zip, { { "a.txt", "a budget line" } });
        for (const TreeItem& item : {
                 ContentItem("cut.zip", zip.substr(0, zip.size() / 2)),
                 ContentItem("cut.pdf", testing::MakePdf({ "budget" }).substr(0, 40)),
                 ContentItem("noise.zip", "PK\x03\x04" + std::string(3000, '\x9c')),
                 ContentItem("long.docx", testing::MakeDocx({ std::string(4000, 'x') + " budget" })),
                 ContentItem("crash.pdf", "KELVANE-TEST-CRASH"),
                 ContentItem("hang.pdf", "KELVANE-TEST-HANG"),
                 ContentItem("good.docx", testing::MakeDocx({ "the budget" })),
                 ContentItem("plain.txt", "budget"),
             })
            tree.add(item);
        request = documentsRequest(tree.root(), "budget", TTextMode::Text, true);
        // Over this the text of long.docx is cut: a limit of the file itself, the same at every try.
        request.Extraction.outputBytes = 2000;
        request.Extraction.deadline = std::chrono::milliseconds(300);
        withoutHelper = request;
        withoutHelper.Extraction.program = tree.root() + "/no-such-helper";
    }
    TempTree tree;
    TSearchRequest request;
    // Every file this search gives the helper is reported with the missing helper's reason.
    TSearchRequest withoutHelper;
};

// A second search reports the files that could not be read for a reason of their own (damaged, not an archive, over
// the output limit) as the first one did and without the helper; a crash or a hang may not happen again, so those
// files go to the helper again (which here is missing, and says so).
TEST_F(UnreadableDocuments, ASecondSearchReportsThemWithoutTheHelper)
{
    const Found first = search(tree, request, 0);
    const auto firstReasons = unreadableWithReasons(first);
    std::vector<std::string> firstPaths;
    for (const auto& [path, reason] : firstReasons)
        firstPaths.push_back(path);
    ASSERT_EQ(firstPaths,
        std::vector<std::string>({ "crash.pdf", "cut.pdf", "cut.zip", "hang.pdf", "long.docx", "noise.zip" }));
    const std::set<std::string> momentary = { "crash.pdf", "hang.pdf" };
    for (const int workers : { 0, 3 }) {
        SCOPED_TRACE(workers);
        const Found again = search(tree, withoutHelper, workers);
        EXPECT_EQ(again.rows, first.rows);
        EXPECT_EQ(again.previews, first.previews);
        const auto reasons = unreadableWithReasons(again);
        ASSERT_EQ(reasons.size(), firstReasons.size());
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            SCOPED_TRACE(reasons[i].first);
            EXPECT_EQ(reasons[i].first, firstReasons[i].first);
            if (momentary.contains(reasons[i].first))
                EXPECT_NE(reasons[i].second, firstReasons[i].second);
            else
                EXPECT_EQ(reasons[i].second, firstReasons[i].second);
        }
    }
}

// A damaged file that is replaced by a sound one is read again, and found; the damaged verdict is not taken for it.
TEST_F(UnreadableDocuments, ADamagedFileReplacedBySoundOneIsRead)
{
    const Found first = search(tree, request, 2);
    ASSERT_TRUE(Holds(first.unreadable, "cut.pdf"));
    ASSERT_FALSE(Holds(paths(first), "cut.pdf"));
    tree.add(ContentItem("cut.pdf", testing::MakePdf({ "the budget, mended" })));
    for (const int workers : { 0, 2 }) {
        SCOPED_TRACE(workers);
        // The first of these reads it through the helper; the second finds the new text kept.
        const Found again = search(tree, workers == 0 ? request : withoutHelper, workers);
        EXPECT_TRUE(Holds(paths(again), "cut.pdf"));
        EXPECT_FALSE(Holds(again.unreadable, "cut.pdf"));
    }
}

// A file cut at the output limit is read again by a search under a larger limit, which reads all of it.
TEST_F(UnreadableDocuments, AFileCutAtTheOutputLimitIsReadAgainUnderAnotherLimit)
{
    const Found first = search(tree, request, 0);
    ASSERT_TRUE(Holds(first.unreadable, "long.docx"));
    ASSERT_FALSE(Holds(paths(first), "long.docx"));
    TSearchRequest larger = request;
    larger.Extraction.outputBytes = 1u << 20;
    for (const int workers : { 0, 2 }) {
        SCOPED_TRACE(workers);
        const Found again = search(tree, larger, workers);
        EXPECT_TRUE(Holds(paths(again), "long.docx"));
        EXPECT_FALSE(Holds(again.unreadable, "long.docx"));
    }
}

} // namespace
} // namespace kelvane
