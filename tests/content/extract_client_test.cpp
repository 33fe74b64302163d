#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "content/extract_client.h"
#include "document_writer.h"
#include "temp_tree.h"

using kelvane::ExtractClient;
using kelvane::ExtractClientOptions;
using kelvane::ExtractResult;
using kelvane::ExtractStatus;
using namespace kelvane::testing;

namespace {

ExtractClientOptions testOptions()
{
    ExtractClientOptions options;
    options.program = KELVANE_EXTRACT_PROGRAM;
    options.testHooks = true;
    return options;
}

std::string partText(const ExtractResult& result, const std::string& member)
{
    for (const auto& part : result.parts)
        if (part.member == member)
            return part.text;
    return "<no part " + member + ">";
}

class ExtractClientTest : public ::testing::Test {
protected:
    TempTree tree { { "report.pdf", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, MakePdf({ "quarterly figures" }) },
        { "letter.docx", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, MakeDocx({ "dear reader" }) },
        { "old.zip", 0, {}, {}, {}, {}, TreeItem::Kind::Auto,
            MakeArchive(ArchiveFormat::Zip, { { "src/a.txt", "member text" } }) },
        { "cut.zip", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, MakeDocx({ "words" }).substr(0, 60) },
        { "crash.bin", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, "KELVANE-TEST-CRASH" },
        { "hang.bin", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, "KELVANE-TEST-HANG" },
        { "spin.bin", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, "KELVANE-TEST-SPIN" },
        { "alloc.bin", 0, {}, {}, {}, {}, TreeItem::Kind::Auto, "KELVANE-TEST-ALLOC" },
        { "bomb.zip", 0, {}, {}, {}, {}, TreeItem::Kind::Auto,
            MakeArchive(ArchiveFormat::Zip, { { "bomb.txt", std::string(16u << 20, 'a') }, { "ok.txt", "fine" } }) },
        { "pipe", 0, {}, {}, {}, {}, TreeItem::Kind::Fifo, {} },
        { "link.pdf", 0, {}, {}, {}, "report.pdf", TreeItem::Kind::Auto, {} } };

    ExtractResult read(ExtractClient& client, const std::string& name)
    {
        return client.extractAt(AT_FDCWD, tree.path(name).c_str());
    }

    void expectWorking(ExtractClient& client)
    {
        const ExtractResult result = read(client, "letter.docx");
        ASSERT_EQ(result.status, ExtractStatus::Ok) << result.reason;
        EXPECT_NE(partText(result, "").find("dear reader"), std::string::npos);
    }
};

TEST_F(ExtractClientTest, ReadsDocumentsAndMembersThroughTheHelper)
{
    ExtractClient client(testOptions());
    const ExtractResult pdf = read(client, "report.pdf");
    ASSERT_EQ(pdf.status, ExtractStatus::Ok) << pdf.reason;
    EXPECT_NE(partText(pdf, "").find("quarterly figures"), std::string::npos);
    expectWorking(client);
    const ExtractResult zip = read(client, "old.zip");
    ASSERT_EQ(zip.status, ExtractStatus::Ok) << zip.reason;
    EXPECT_EQ(partText(zip, "src/a.txt"), "member text");
    // One helper served every file.
    EXPECT_EQ(client.started(), 1u);
}

TEST_F(ExtractClientTest, ADamagedFileCostsOnlyThatFile)
{
    ExtractClient client(testOptions());
    const ExtractResult cut = read(client, "cut.zip");
    EXPECT_EQ(cut.status, ExtractStatus::Damaged);
    EXPECT_EQ(cut.message().rfind("could not be read: ", 0), 0u) << cut.message();
    expectWorking(client);
    EXPECT_EQ(client.started(), 1u);
}

struct FailureCase {
    const char* file;
    ExtractStatus status;
    const char* reason;
};

// A crash, a hang past the deadline and a loop past the processor time each end the helper; the file reports
// why, and the next file is read by a new helper.
TEST_F(ExtractClientTest, AHelperThatFailsIsRestartedForTheNextFile)
{
    const FailureCase cases[]
        = { { "crash.bin", ExtractStatus::Failed, "crashed" }, { "hang.bin", ExtractStatus::Limit, "took longer than" },
              { "spin.bin", ExtractStatus::Limit, "processor time" } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.file);
        ExtractClientOptions options = testOptions();
        options.deadline = std::chrono::milliseconds(std::string(item.file) == "spin.bin" ? 30000 : 500);
        options.cpuSeconds = 1;
        ExtractClient client(options);
        expectWorking(client);
        const ExtractResult failed = read(client, item.file);
        EXPECT_EQ(failed.status, item.status) << failed.reason;
        EXPECT_NE(failed.reason.find(item.reason), std::string::npos) << failed.reason;
        EXPECT_TRUE(failed.parts.empty());
        expectWorking(client);
        EXPECT_EQ(client.started(), 2u);
    }
}

// The sanitizers' builds leave the helper's address space unbounded (their shadow memory needs terabytes).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(ExtractClientTest, MemoryBeyondTheLimitFailsTheFileNotTheHelper)
{
    ExtractClientOptions options = testOptions();
    options.memoryBytes = 256u << 20;
    ExtractClient client(options);
    const ExtractResult failed = read(client, "alloc.bin");
    EXPECT_EQ(failed.status, ExtractStatus::Limit) << failed.reason;
    EXPECT_EQ(failed.reason, "out of memory");
    expectWorking(client);
    EXPECT_EQ(client.started(), 1u);
}
#endif

TEST_F(ExtractClientTest, AHelperKilledBetweenFilesIsReplaced)
{
    ExtractClient client(testOptions());
    expectWorking(client);
    ASSERT_GT(client.helperPid(), 0);
    const pid_t helper = client.helperPid();
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    // Until it has ended, the helper could still take the next file and then die with it.
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(helper), &info, WEXITED | WNOWAIT), 0);
    expectWorking(client);
    EXPECT_EQ(client.started(), 2u);
}

TEST_F(ExtractClientTest, AZipBombStopsAtTheLimitAndTheRestIsRead)
{
    ExtractClient client(testOptions());
    const ExtractResult bomb = read(client, "bomb.zip");
    ASSERT_EQ(bomb.status, ExtractStatus::Ok) << bomb.reason;
    ASSERT_EQ(bomb.parts.size(), 2u);
    EXPECT_EQ(bomb.parts[0].status, ExtractStatus::Limit);
    EXPECT_LT(bomb.parts[0].text.size(), 4u << 20);
    EXPECT_EQ(bomb.parts[1].text, "fine");
}

TEST_F(ExtractClientTest, TheOutputLimitComesFromTheOptions)
{
    ExtractClientOptions options = testOptions();
    options.outputBytes = 5;
    ExtractClient client(options);
    const ExtractResult pdf = read(client, "report.pdf");
    EXPECT_EQ(pdf.status, ExtractStatus::Limit);
    EXPECT_EQ(partText(pdf, ""), "quart");
}

TEST_F(ExtractClientTest, OnlyRegularFilesAreOpenedAndLinksAreNotFollowed)
{
    ExtractClient client(testOptions());
    EXPECT_EQ(read(client, "pipe").status, ExtractStatus::Unsupported);
    EXPECT_NE(read(client, "link.pdf").status, ExtractStatus::Ok);
    // Neither started a helper.
    EXPECT_EQ(client.started(), 0u);
}

TEST_F(ExtractClientTest, AMissingHelperIsAFailureNotACrash)
{
    ExtractClientOptions options = testOptions();
    options.program = tree.path("no-such-helper");
    ExtractClient client(options);
    const ExtractResult result = read(client, "report.pdf");
    EXPECT_EQ(result.status, ExtractStatus::Failed);
    EXPECT_NE(result.reason.find("cannot be started"), std::string::npos) << result.reason;
}

// The helper holds its channel and the standard descriptors, nothing else of the search, not even a descriptor
// opened without close-on-exec.
TEST_F(ExtractClientTest, NoDescriptorLeaksIntoTheHelper)
{
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    ExtractClient client(testOptions());
    expectWorking(client);
    std::set<int> open;
    const std::string folder = "/proc/" + std::to_string(client.helperPid()) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            open.insert(std::stoi(entry->d_name));
    ::closedir(listing);
    ::close(leaky);
    EXPECT_EQ(open, (std::set<int> { 0, 1, 2, 3 }));
}

// Every worker owns a client; all of them read the same files alike.
TEST_F(ExtractClientTest, ClientsOnSeveralThreadsGiveTheSameText)
{
    const std::vector<std::string> files { "report.pdf", "letter.docx", "old.zip", "cut.zip", "crash.bin" };
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < seen.size(); ++worker)
        workers.emplace_back([&, worker] {
            ExtractClient client(testOptions());
            for (int round = 0; round < 3; ++round)
                for (const auto& file : files) {
                    const ExtractResult result = read(client, file);
                    std::string summary = file + ":" + kelvane::extractStatusName(result.status);
                    for (const auto& part : result.parts)
                        summary += "|" + part.member + "=" + part.text;
                    seen[worker].push_back(summary);
                }
        });
    for (auto& worker : workers)
        worker.join();
    for (std::size_t worker = 1; worker < seen.size(); ++worker)
        EXPECT_EQ(seen[worker], seen[0]);
    EXPECT_NE(seen[0][0].find("quarterly figures"), std::string::npos);
}

} // namespace

namespace {

struct MomentCase {
    const char* file;
    ExtractStatus status;
    // True when another try may read the file: the search must not remember the outcome.
    bool momentary;
};

} // namespace

// What the file itself gives (damaged bytes, a limit of its text) is told apart from what the moment gives (a crash,
// a hang past the deadline, memory running short), so that only the first is remembered between searches.
TEST_F(ExtractClientTest, OutcomesOfTheMomentAreToldFromOutcomesOfTheFile)
{
    std::vector<MomentCase> cases = {
        { "report.pdf", ExtractStatus::Ok, false },
        { "cut.zip", ExtractStatus::Damaged, false },
        { "crash.bin", ExtractStatus::Failed, true },
        { "hang.bin", ExtractStatus::Limit, true },
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    cases.push_back({ "alloc.bin", ExtractStatus::Limit, true });
#endif
    ExtractClientOptions options = testOptions();
    options.deadline = std::chrono::milliseconds(300);
    options.memoryBytes = 256u << 20;
    ExtractClient client(options);
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ExtractResult result = read(client, c.file);
        EXPECT_EQ(result.status, c.status) << result.reason;
        EXPECT_EQ(result.momentary, c.momentary) << result.reason;
    }

    // Over the output limit is the file's own size, the same at every try.
    options.outputBytes = 5;
    ExtractClient limited(options);
    const ExtractResult cut = read(limited, "letter.docx");
    EXPECT_EQ(cut.status, ExtractStatus::Limit) << cut.reason;
    EXPECT_FALSE(cut.momentary);
}
