// Writes made in one rewrite: the bytes they leave are those of the same writes made one by one, each of which
// reads the file anew; the content's lookups after changes; files of many sections and huge values.
#include "settings/ini_file.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "rewrite_watch.h"
#include "settings_files.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace std::string_literals;
using testing::FolderNames;
using testing::ReadBytes;
using testing::RewriteWatch;
using testing::TempTree;
using testing::WriteBytes;
using Values = std::vector<std::pair<std::string, std::string>>;

// Starting files: a missing file, an empty one, and the shapes a hand edit or another program leaves.
struct StartingFile {
    // Goes into the trace beside the name of the write series, so a failure tells which pairing of
    // start and writes it belongs to.
    const char* name;
    std::optional<std::string> bytes; // nothing: no file
};

std::vector<StartingFile> startingFiles()
{
    // std::nullopt and "" are different starts: the first leaves no file, so the write has to
    // create one, while the second leaves a file of no bytes to be read. Texts with CR or LF alone
    // are among the rest because a rewrite turns their line ends into CR LF, and both ways of
    // writing have to do that alike.
    return {
        { "missing file", std::nullopt },
        { "empty file", "" },
        { "the window's own section first",
            "[Form]\r\nComboBox1_Text=/old\r\nCB_Files_Checked=1\r\n\r\n"
            "[FormOptions]\r\nCB_FontArial_Checked=0\r\n" },
        { "other sections around it, LF only",
            "[Other]\nx = 1\n[FormOptions]\nk=0\n[Form]\nWindowStateMaximized=1\n"
            "[Form.ComboBox1_Items]\nCount=1\nItem0=/a\n" },
        { "duplicate keys and sections, mixed case",
            "[FORM]\rcombobox2_text=a\rComboBox2_Text=b\r[form]\r"
            "MyBut1_SearchText=second section\r\n" },
        { "CR LF with comments and loose lines",
            ";top\r\n[Form]\r\n;note\r\nloose line\r\n  MyBut2_SearchText = x \r\n" },
        { "keys before any section and none of the keys written",
            "MyBut1_SearchText=dropped\r\n[Form]\r\nOther=1\r\n" },
        { "quoted values and blanks", "[Form]\r\nComboBox1_Text=\" /q \"\r\nMyBut1_SearchText=  \r\n" },
    };
}

// The main window's own keys at a close, with the values that a reading changes (blanks at the ends, a lone blank,
// quotes), line breaks, a key written twice in other letter cases, and keys that no key line can hold.
std::vector<std::pair<const char*, Values>> writeSeries()
{
    // The order of the pairs matters, since a later write reads back what an earlier one left. On
    // a missing file the second series ends as two key lines: combobox1_TEXT and the last pair
    // both change the line that ComboBox1_Text started, which ends up holding one double quote,
    // and New is trimmed to x by the reading before the last write.
    return {
        { "the own keys of a close",
            { { "MyBut1_SearchText", " *.c; *.h " }, { "MyBut2_SearchText", "" }, { "ComboBox1_Text", "/home/u" },
                { "ComboBox2_Text", " " }, { "WindowStateMaximized", "0" } } },
        { "the same key twice, quotes and line breaks",
            { { "ComboBox1_Text", "'a'" }, { "combobox1_TEXT", " b\r\n[Evil]\r\nk=v " }, { "New", "\t\x01x\x02\t" },
                { "ComboBox1_Text", "\"" } } },
        { "keys trimmed or refused",
            { { " Spaced ", " v " }, { "a=b", "1" }, { ";c", "2" }, { "[d", "3]" }, { "", "4" },
                { "Last", " kept as written " } } },
    };
}

TEST(IniBatch, OneRewriteLeavesTheBytesOfTheSameWritesMadeOneByOne)
{
    for (const StartingFile& start : startingFiles()) {
        for (const auto& [seriesName, values] : writeSeries()) {
            SCOPED_TRACE(std::string(start.name) + " / " + seriesName);
            // Two folders, so that the rewrites of one file are not counted for the other and a
            // leftover beside the batch file shows up in its folder listing.
            TempTree tree { testing::FolderItem("one"), testing::FolderItem("batch") };
            const std::string onePath = tree.path("one/Kelvane.ini");
            const std::string batchPath = tree.path("batch/Kelvane.ini");
            if (start.bytes) {
                WriteBytes(onePath, *start.bytes);
                WriteBytes(batchPath, *start.bytes);
            }
            // The watches are set up after the starting bytes are in place, so that the counts
            // below cover the INI writes alone.
            RewriteWatch oneWatch(tree.path("one"), "Kelvane.ini");
            RewriteWatch batchWatch(tree.path("batch"), "Kelvane.ini");

            const TIniFile one(onePath);
            int writes = 0;
            for (const auto& [key, value] : values) {
                // A key that cannot be written is still a success: WriteString gives true for ""
                // and for "a=b" as well. The two differ in the count, as "a=b" still costs a
                // rewrite. The third series has six pairs and so expects 5 rewrites.
                ASSERT_TRUE(one.WriteString("Form", key, value));
                writes += key.empty() ? 0 : 1; // a write of no key leaves the file alone
            }
            ASSERT_TRUE(TIniFile(batchPath).WriteStrings("Form", values));

            EXPECT_EQ(ReadBytes(batchPath), ReadBytes(onePath));
            // The number of rewrites is what sets the two ways apart, as their bytes are equal:
            // one for the whole list here, one for each pair with a key below.
            EXPECT_EQ(batchWatch.count(), 1);
            EXPECT_EQ(oneWatch.count(), writes);
            EXPECT_EQ(FolderNames(tree.path("batch")), std::vector<std::string> { "Kelvane.ini" });
        }
    }
}

// Writing B on its own would first read the file and so trim A to "one". Nothing reads the file
// after B, so " two " keeps its blanks. WriteStrings has to give the same uneven result from its
// single rewrite.
TEST(IniBatch, TheLastValueIsWrittenAsItStandsAndTheEarlierOnesAsTheyReadBack)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    ASSERT_TRUE(TIniFile(path).WriteStrings("Form", { { "A", " one " }, { "B", " two " } }));
    EXPECT_EQ(ReadBytes(path), "[Form]\r\nA=one\r\nB= two \r\n");
}

// In memory: a series of writes with Settle before each gives the content that writing the text out and reading
// it back between the writes gives, on generated texts and writes.
TEST(IniBatch, SettleIsWhatAReadingOfTheWrittenTextGives)
{
    // A fixed seed, so that a failing round comes up again when the same build is run again.
    std::mt19937 random(20240615);
    // Mostly characters that the parser treats specially: brackets, '=', ';', blanks, line ends,
    // quotes and a control character. Short texts of them often hold headers, comments or loose
    // lines by chance.
    const std::string alphabet = "[]=; \t\r\n\"'aAbB.\\\x01";
    // "A" and "a" are one name in two spellings, "A.x" and "a\y" go when "A" is erased, and the
    // last four need trimming or cannot start or form a key, so that the refusals are drawn too.
    const std::vector<std::string> names = { "A", "a", "B", "A.x", "a\\y", " A", "[A", "A=", ";A" };
    auto pick = [&random](const auto& list) { return list[random() % list.size()]; };
    auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string start;
        for (int line = 0; line < 6; ++line) {
            start += random() % 3 == 0 ? "[" + pick(names) + "]" : pick(names) + "=" + randomText(random() % 6);
            start += random() % 2 ? "\r\n" : "\n";
        }
        // batch stays in memory through the five writes, while oneByOne is kept as text and parsed
        // again before each of them.
        TIniContent batch = TIniContent::Parse(start);
        std::string oneByOne = TIniContent::Parse(start).Serialize();
        for (int write = 0; write < 5; ++write) {
            const std::string section = pick(names);
            const std::string key = pick(names);
            const std::string value = randomText(random() % 8);
            const int kind = static_cast<int>(random() % 3);
            TIniContent reread = TIniContent::Parse(oneByOne);
            // Settle has to come before the change, where the other side has its reading. After
            // the change it would also trim the value just written, which the text on the other
            // side still holds with its blanks.
            batch.Settle();
            if (kind == 0) {
                reread.SetValue(section, key, value);
                batch.SetValue(section, key, value);
            } else if (kind == 1) {
                reread.EraseSection(section);
                batch.EraseSection(section);
            } else {
                const Values list = { { "Count", "2" }, { "Item0", value }, { key, value } };
                reread.AppendSection(section, list);
                batch.AppendSection(section, list);
            }
            oneByOne = reread.Serialize();
            // Compared after each write and with ASSERT, so that the test stops at the first write
            // that differs instead of reporting what follows from it.
            ASSERT_EQ(batch.Serialize(), oneByOne) << "start:\n" << start;
        }
    }
}

// ---- Lookups after changes ----

TEST(IniContentChanges, LookupsSeeErasedAppendedAndNewSectionsAndKeys)
{
    // "A.x" stands before its parent and "a" after it, so the erase below has to look at the whole
    // list and not just from the first "A" onwards.
    TIniContent content = TIniContent::Parse("[A.x]\r\nk=1\r\n[A]\r\nk=2\r\n[B]\r\nk=3\r\n[a]\r\nk=4\r\n");
    ASSERT_EQ(content.Value("a.X", "K"), "1");
    ASSERT_EQ(content.Value("A", "k"), "2");

    content.EraseSection("A");
    EXPECT_EQ(content.Value("A.x", "k"), std::nullopt);
    EXPECT_EQ(content.Value("A", "k"), std::nullopt); // every section of the name goes, the later one too
    EXPECT_EQ(content.Value("B", "k"), "3");

    content.AppendSection("A.x", { { "k", "5" } });
    EXPECT_EQ(content.Value("A.X", "k"), "5");
    // Appending does not merge: a second section of the name is added behind the first, and
    // lookups go on finding the first one.
    content.AppendSection("a.x", { { "k", "6" } });
    EXPECT_EQ(content.Value("A.x", "k"), "5") << "the first of two sections of a name";

    content.SetValue("New", "k", "7");
    // Finds the section made just before under another spelling. Had the lookup missed it, a
    // second section would stand in the names below.
    content.SetValue("NEW", "j", "8");
    EXPECT_EQ(content.Value("new", "K"), "7");
    EXPECT_EQ(content.Value("New", "J"), "8");
    content.SetValue("B", "K", "9");
    EXPECT_EQ(content.Value("b", "k"), "9");
    EXPECT_EQ(content.SectionNames(), (std::vector<std::string> { "B", "A.x", "a.x", "New" }));
    EXPECT_EQ(content.Serialize(), "[B]\r\nk=9\r\n\r\n[A.x]\r\nk=5\r\n\r\n[a.x]\r\nk=6\r\n\r\n[New]\r\nk=7\r\nj=8\r\n");
}

TEST(IniContentChanges, KeysAreWrittenAsAReadingGivesThemBackOrNotAtAll)
{
    struct KeyCase {
        std::string key;
        const char* expected; // the text written, "" when nothing is
    };
    // A refused key is one that would read back as something else: "a=b" with the value v would
    // give the line a=b=v, which is key a with value b=v. The control characters are trimmed away
    // and leave an empty key. A bracket matters at the start alone, so "in]side[" is written.
    const std::vector<KeyCase> cases = {
        { " Spaced\t", "[F]\r\nSpaced=v\r\n" },
        { "line\r\nbreak", "[F]\r\nline  break=v\r\n" },
        { "a=b", "" },
        { ";comment", "" },
        { " [header", "" },
        { "\x01\x02", "" },
        { "in]side[", "[F]\r\nin]side[=v\r\n" },
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("key \"" + c.key + "\"");
        TIniContent content;
        content.SetValue("F", c.key, "v");
        EXPECT_EQ(content.Serialize(), c.expected);
        TIniContent list;
        list.AppendSection("F", { { c.key, "v" } });
        // With a refused key SetValue does not even make the section, whereas AppendSection still
        // writes the header.
        EXPECT_EQ(list.Serialize(), *c.expected ? c.expected : "[F]\r\n");
    }
}

// ---- Shapes ----

TEST(IniShapes, ManySectionsAreReadAndRewrittenWithEveryByteInPlace)
{
    // Written in the file form, so that a rewrite gives the same bytes plus what was changed.
    std::string original;
    const int sections = 300000;
    for (int i = 0; i < sections; ++i)
        original += "[S" + std::to_string(i) + "]\r\n\r\n";
    original += "[Form]\r\nk=1\r\n";
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, original);
    const TIniFile file(path);

    EXPECT_EQ(file.ReadString("form", "K", ""), "1");
    EXPECT_EQ(file.Load().SectionNames().size(), sections + 1u);
    ASSERT_TRUE(file.WriteStrings("Form", { { "k", "2" }, { "j", "3" } }));
    std::string expected = original;
    // The text ends in "1" and CR LF, so the third byte from the end is the old value of k.
    expected.replace(expected.size() - 3, 1, "2");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of text on a failure.
    EXPECT_TRUE(ReadBytes(path) == expected + "j=3\r\n");
    ASSERT_TRUE(file.Update([](TIniContent& content) { content.EraseSection("S0"); }));
    // "[S0]" with its line end and the empty line after it make up the 8 bytes that go. S1 and the
    // rest stay, as sharing the first letters of a name is not being below it.
    EXPECT_TRUE(ReadBytes(path) == expected.substr(8) + "j=3\r\n");
}

TEST(IniShapes, HugeValuesAreLookedUpAndRewrittenWhole)
{
    const std::string huge(12u << 20, 'v');
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    const std::string original = "[Form]\r\nA=" + huge + "\r\nB=" + huge
        + "x\r\n\r\n[Form.ComboBox3_Items]\r\nCount=1\r\n"
          "Item0="
        + huge + "\r\n";
    WriteBytes(path, original);
    const TIniContent content = TIniFile(path).Load();
    // B is A with one more byte at the end, so a mix-up of the two or a lost last byte would show.
    EXPECT_TRUE(content.Value("Form", "B") == huge + "x");
    EXPECT_TRUE(content.Value("Form.ComboBox3_Items", "Item0") == huge);
    EXPECT_EQ(content.Value("Form", "Missing"), std::nullopt);

    // The new line belongs at the end of [Form], which lies in the middle of the file, so the 12
    // MiB of Item0 have to move behind it unchanged.
    ASSERT_TRUE(TIniFile(path).WriteStrings("Form", { { "C", "1" } }));
    EXPECT_TRUE(ReadBytes(path)
        == "[Form]\r\nA=" + huge + "\r\nB=" + huge
            + "x\r\nC=1\r\n\r\n[Form.ComboBox3_Items]\r\n"
              "Count=1\r\nItem0="
            + huge + "\r\n");
}

// A file left alone is parsed once for all the reads that follow; any change to it since, even one that keeps its
// size and puts its times back, is seen by the next read.
TEST(IniFileRead, AFileLeftAloneIsReadOnceAndEveryChangeIsSeen)
{
    struct ChangeCase {
        const char* name;
        std::function<void(const std::string& path)> change;
        std::optional<std::string> expected; // the value read after the change; nothing: the content read before
    };
    const std::string old = "[Form]\r\nKey=old\r\n";
    const std::string changed = "[Form]\r\nKey=new\r\n";
    const auto putTimesBack = [](const std::string& path, const struct stat& before) {
        const timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::vector<ChangeCase> cases = {
        { "no change", [](const std::string&) {}, std::nullopt },
        { "rewritten in place, same size, times put back",
            [&](const std::string& path) {
                struct stat before { };
                ASSERT_EQ(::stat(path.c_str(), &before), 0);
                std::FILE* file = std::fopen(path.c_str(), "r+b");
                ASSERT_NE(file, nullptr);
                std::fputs(changed.c_str(), file);
                std::fclose(file);
                putTimesBack(path, before);
            },
            "new" },
        { "replaced by another file of the same size and times",
            [&](const std::string& path) {
                struct stat before { };
                ASSERT_EQ(::stat(path.c_str(), &before), 0);
                WriteBytes(path + ".other", changed);
                putTimesBack(path + ".other", before);
                ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
            },
            "new" },
        { "removed", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, "none" },
        { "written by this program", [](const std::string& path) { TIniFile(path).WriteString("Form", "Key", "new"); },
            "new" },
    };
    TempTree tree;
    const auto pathOf = [&tree](std::size_t index) { return tree.path("Kelvane" + std::to_string(index) + ".ini"); };
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WriteBytes(pathOf(i), old);
        std::filesystem::last_write_time(pathOf(i), hourAgo);
    }
    // Files whose times are this recent could change again without the times moving; these have settled.
    ::sleep(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TIniFile file(pathOf(i));
        const std::shared_ptr<const TIniContent> first = file.Read();
        EXPECT_EQ(first->Value("Form", "Key"), "old");
        cases[i].change(pathOf(i));
        const std::shared_ptr<const TIniContent> second = file.Read();
        if (cases[i].expected) {
            EXPECT_EQ(second->Value("Form", "Key").value_or("none"), *cases[i].expected);
            EXPECT_EQ(file.ReadString("Form", "Key", "none"), *cases[i].expected);
        } else {
            EXPECT_EQ(second.get(), first.get()) << "a file left alone is not parsed again";
            EXPECT_EQ(file.ReadString("Form", "Key", "none"), "old");
        }
    }
}

} // namespace
} // namespace kelvane
