// Searches through a corpus of several hundred documents and archives with damaged and hostile files among them:
// every valid text is found as it was written and as pdftotext and unzip read it, each damaged file costs only
// itself, no file goes past its limits, and every number of workers gives the same rows.

#include "engine/kv_file_searcher.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "content/extract_client.h"
#include "document_corpus.h"
#include "program_output.h"
#include "search_helpers.h"
#include "search_outcome.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::DocumentCorpus;
using testing::Holds;
using testing::TempTree;

constexpr unsigned kSeed = 24;
constexpr std::uint64_t kOutputBytes = 4u << 20;

TSearchRequest corpusRequest(const std::string& base, const std::string& word)
{
    TSearchRequest request = testing::MakeTextRequest(base, word, TTextMode::Text, false, false);
    request.Documents = true;
    request.Extraction.program = KELVANE_EXTRACT_PROGRAM;
    request.Extraction.memoryBytes = 512ull << 20;
    request.Extraction.outputBytes = kOutputBytes;
    return request;
}

struct Outcome {
    // Path below the root, attributes and preview of each row in result order; the unreadable files and why.
    std::vector<std::string> rows;
    std::vector<std::string> paths;
    std::vector<std::string> unreadable;
    std::vector<std::string> reasons;
};

Outcome run(const TempTree& tree, const TSearchRequest& request, int workers)
{
    Outcome outcome;
    const testing::SearchOutcome found = testing::SearchBelow(tree.root(), request, workers);
    for (const testing::FoundRow& row : found.rows) {
        outcome.paths.push_back(row.path);
        outcome.rows.push_back(row.path + " " + row.attributes + " " + row.preview);
    }
    for (const testing::UnreadableFound& item : found.unreadable) {
        outcome.unreadable.push_back(item.path);
        outcome.reasons.push_back(item.path + ": " + item.reason);
    }
    return outcome;
}

std::vector<std::string> validRows(const Outcome& outcome)
{
    std::vector<std::string> rows;
    for (const std::string& path : outcome.paths)
        if (path.rfind("valid/", 0) == 0)
            rows.push_back(path);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What only a fault of the helper gives: a crash, or a file that ran into the time limits.
bool helperFault(const std::string& reason)
{
    for (const char* sign : { "crashed", "took longer than", "processor time", "signal" })
        if (reason.find(sign) != std::string::npos)
            return true;
    return false;
}

class DocumentCorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const testing::CorpusFile& file : corpus.files)
            tree.add(testing::ContentItem(file.path, file.content));
    }
    const DocumentCorpus corpus = testing::MakeDocumentCorpus(kSeed);
    TempTree tree;
};

TEST_F(DocumentCorpusTest, EveryValidTextIsFoundAndEachDamagedFileCostsOnlyItself)
{
    ASSERT_GE(corpus.files.size(), 400u);
    // Files that make the helper crash, among the damaged ones: each costs a helper, and only itself.
    const std::vector<std::string> crashes
        = { "damaged/crash-a.pdf", "damaged/noise-0.crash", "damaged/zz-crash.docx" };
    for (const std::string& crash : crashes)
        tree.add(testing::ContentItem(crash, "KELVANE-TEST-CRASH"));
    for (const char* word : { "amber", DocumentCorpus::kEntityWord }) {
        const std::vector<std::string> expected = testing::RowsHolding(corpus, word);
        ASSERT_GE(expected.size(), 20u) << word;
        TSearchRequest request = corpusRequest(tree.root(), word);
        // Each search extracts every file itself, so that each worker count runs the helpers.
        request.TextCache = false;
        request.Extraction.testHooks = true;
        const Outcome first = run(tree, request, 0);
        for (const int workers : { 0, 2, 8 }) {
            SCOPED_TRACE(std::string(word) + ", workers " + std::to_string(workers));
            const Outcome outcome = workers == 0 ? first : run(tree, request, workers);
            EXPECT_EQ(validRows(outcome), expected);
            EXPECT_EQ(outcome.rows, first.rows);
            EXPECT_EQ(outcome.reasons, first.reasons);
            for (std::size_t i = 0; i < outcome.reasons.size(); ++i) {
                const std::string& reason = outcome.reasons[i];
                EXPECT_EQ(reason.rfind("damaged/", 0), 0u) << reason;
                EXPECT_EQ(helperFault(reason), Holds(crashes, outcome.unreadable[i])) << reason;
            }
            for (const std::string& crash : crashes)
                EXPECT_TRUE(Holds(outcome.unreadable, crash)) << crash;
            for (const std::string& garbage : corpus.garbage)
                EXPECT_TRUE(Holds(outcome.unreadable, garbage)) << garbage << "\n"
                                                                << ::testing::PrintToString(outcome.reasons);
            for (const std::string& locked : corpus.encrypted)
                EXPECT_FALSE(Holds(outcome.unreadable, locked)) << locked;
            // An entity is never expanded: the word it would give is not found in what declares it.
            for (const std::string& path : outcome.paths)
                for (const std::string& bomb : corpus.entityBombs)
                    EXPECT_NE(path.rfind(bomb, 0), 0u) << path;
        }
    }
}

// Every file through one helper under the limits a search sets: none takes longer than its time, gives more text
// than its limit or makes the helper crash; the helper never holds more memory than it may.
TEST_F(DocumentCorpusTest, NoFileGoesPastItsLimits)
{
    ExtractClientOptions options;
    options.program = KELVANE_EXTRACT_PROGRAM;
    options.deadline = std::chrono::milliseconds(20000);
    options.cpuSeconds = 10;
    options.memoryBytes = 256ull << 20;
    options.outputBytes = 1u << 20;
    {
        ExtractClient client(options);
        for (const testing::CorpusFile& file : corpus.files) {
            SCOPED_TRACE(file.path);
            const ExtractResult result = client.extractAt(AT_FDCWD, tree.path(file.path).c_str());
            EXPECT_FALSE(helperFault(result.reason)) << result.reason;
            std::uint64_t text = 0;
            for (const ExtractedPart& part : result.parts) {
                text += part.text.size();
                EXPECT_FALSE(helperFault(part.reason)) << part.member << ": " << part.reason;
                if (Holds(corpus.entityBombs, file.path)) {
                    EXPECT_FALSE(testing::HoldsWord(part.text, DocumentCorpus::kEntityWord)) << part.text;
                    EXPECT_EQ(part.text.find("root:"), std::string::npos) << part.text;
                }
            }
            EXPECT_LE(text, options.outputBytes);
            // A bomb stops at a limit, of its members or of the whole file.
            if (file.path.rfind("damaged/bomb-", 0) == 0) {
                EXPECT_TRUE(result.status == ExtractStatus::Limit
                    || std::any_of(result.parts.begin(), result.parts.end(),
                        [](const ExtractedPart& part) { return part.status == ExtractStatus::Limit; }))
                    << result.reason;
            }
            if (file.path.rfind("valid/", 0) == 0 && file.path.find(".txt") == std::string::npos) {
                EXPECT_EQ(result.status, ExtractStatus::Ok) << result.reason;
            }
        }
        // One helper read them all: no file ended it.
        EXPECT_EQ(client.started(), 1u);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The helpers, all ended now, never held more than their limit (the sanitizers' builds set none).
    rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LE(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024, options.memoryBytes);
#endif
}

// What pdftotext and unzip -p read from the valid PDFs and zip members holds a word exactly where the search
// finds it; the word is looked for in their output here, as the search does, without regard to letter case.
TEST_F(DocumentCorpusTest, ValidFilesAgreeWithPdftotextAndUnzip)
{
    const std::string pdftotext = testing::FindProgram("pdftotext");
    const std::string unzip = testing::FindProgram("unzip");
    if (pdftotext.empty() || unzip.empty())
        GTEST_SKIP() << "pdftotext (poppler-utils) or unzip is not installed: the comparison with them is skipped";
    // The text each peer gives, by result row.
    std::vector<std::pair<std::string, std::string>> peerTexts;
    for (const testing::CorpusText& text : corpus.texts) {
        const std::string& row = text.row;
        const std::size_t zip = row.find(".zip/");
        std::optional<testing::ProgramOutput> output;
        if (row.size() > 4 && row.compare(row.size() - 4, 4, ".pdf") == 0 && row.find('/', 6) == std::string::npos)
            output = testing::RunProgram({ pdftotext, tree.path(row), "-" });
        else if (zip != std::string::npos && row.find(".zip/", zip + 1) == std::string::npos)
            output = testing::RunProgram({ unzip, "-p", tree.path(row.substr(0, zip + 4)), row.substr(zip + 5) });
        else
            continue;
        ASSERT_TRUE(output.has_value()) << row;
        ASSERT_EQ(output->exitCode, 0) << row;
        peerTexts.emplace_back(row, output->out);
    }
    ASSERT_GE(peerTexts.size(), 100u);
    TSearchRequest request = corpusRequest(tree.root(), "");
    // Every third word of the vocabulary, a search each.
    for (std::size_t i = 0; i < corpus.vocabulary.size(); i += 3) {
        const std::string& word = corpus.vocabulary[i];
        SCOPED_TRACE(word);
        std::vector<std::string> byPeers;
        for (const auto& [row, text] : peerTexts)
            if (testing::HoldsWord(text, word))
                byPeers.push_back(row);
        std::sort(byPeers.begin(), byPeers.end());
        ASSERT_FALSE(byPeers.empty());
        request.TextToFind = word;
        std::vector<std::string> found;
        // The first search extracts; the others take the texts it kept.
        for (const std::string& path : validRows(run(tree, request, 2)))
            for (const auto& [row, text] : peerTexts)
                if (row == path)
                    found.push_back(path);
        EXPECT_EQ(found, byPeers);
    }
}

} // namespace
} // namespace kelvane
