// The settings file on disk: its numbers and trimming, its first write, what each operation sees, rewrites that
// keep its mode and links, what else may stand in its place, writes that cannot happen, and large files.

#include "settings/ini_file.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings_files.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::ChildChecks;
using testing::ChildResult;
using testing::ContentItem;
using testing::FifoItem;
using testing::FolderItem;
using testing::FolderNames;
using testing::LinkItem;
using testing::RandomBytes;
using testing::ReadBytes;
using testing::RunAsNobody;
using testing::TempTree;
using testing::WriteBytes;

bool exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}
// ---- Numbers and trimming ----

TEST(IniNumbers, ParseIniIntegerTakesDecimalIntegersOnly)
{
    struct IntegerCase {
        std::string text;
        std::optional<long long> expected;
    };
    // LLONG_MIN has to be accepted although its digits alone are one more than LLONG_MAX, so the
    // sign must count while the number is read. One further step in either direction gives nothing
    // instead of a clipped number. Blanks are refused too: trimming is the work of the file
    // reading, which is why " 42 " in a file still reads as 42. The row "1\0" needs its suffix to
    // keep the NUL.
    const std::vector<IntegerCase> cases = {
        { "0", 0 }, { "12", 12 }, { "-3", -3 }, { "+4", 4 }, { "007", 7 }, { "9223372036854775807", LLONG_MAX },
        { "-9223372036854775808", LLONG_MIN }, { "9223372036854775808", std::nullopt },
        { "99999999999999999999", std::nullopt }, { "", std::nullopt }, { "-", std::nullopt }, { "+", std::nullopt },
        { "+-1", std::nullopt }, { "--1", std::nullopt }, { "1.5", std::nullopt }, { "1e3", std::nullopt },
        { "0x10", std::nullopt }, { "true", std::nullopt }, { "yes", std::nullopt }, { " 1", std::nullopt },
        { "1 ", std::nullopt }, { "1\0"s, std::nullopt }, { "\xd9\xa3", std::nullopt }, // an Arabic-Indic digit
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(ParseIniInteger(c.text), c.expected);
    }
}

TEST(IniNumbers, TrimIniRemovesBlanksAndControlCharactersAtTheEndsOnly)
{
    // The literal is split because a hex escape takes in all hex digits that follow: "\x1fa" would
    // be one escape and not 0x1f and the letter a. The suffix covers the joined literal, so the
    // NUL near its end is kept.
    EXPECT_EQ(TrimIni(" \t\x01\x1f"
                      "a b\0\r\n "s),
        "a b");
    EXPECT_EQ(TrimIni("a\tb"), "a\tb");
    // Where char is signed, bytes from 0x80 up are negative, and a plain comparison with the blank
    // would trim the end of a UTF-8 character. Here the two last bytes have to stay.
    EXPECT_EQ(TrimIni("\x7f"
                      "a\xc2\xa0"),
        "\x7f"
        "a\xc2\xa0"); // DEL and UTF-8 bytes are no blanks here
    EXPECT_EQ(TrimIni(" \t "), "");
    EXPECT_EQ(TrimIni(""), "");
}

// ---- The settings file ----

class IniFileTest : public ::testing::Test {
protected:
    // The order of the members matters, as they are initialised in the order of their declaration:
    // the path comes from the tree, and the file object takes the path.
    TempTree m_tree;
    std::string m_path = m_tree.path("Kelvane.ini");
    TIniFile m_file { m_path };
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedByTheFirstWrite)
{
    EXPECT_EQ(m_file.ReadString("Form", "k", "default"), "default");
    EXPECT_EQ(m_file.ReadInteger("Form", "k", 7), 7);
    EXPECT_TRUE(m_file.ReadBool("Form", "k", true));
    EXPECT_FALSE(m_file.ReadBool("Form", "k", false));
    EXPECT_TRUE(m_file.Load().SectionNames().empty());
    // The reads above must not have made the file; it comes into being with the first write.
    EXPECT_FALSE(exists(m_path));

    EXPECT_TRUE(m_file.WriteString("Form", "k", "v"));
    EXPECT_EQ(ReadBytes(m_path), "[Form]\r\nk=v\r\n");
}

TEST_F(IniFileTest, FirstRunWritesExactBytes)
{
    EXPECT_TRUE(m_file.WriteBool("FormOptions", "CB_AllowFNMode_Checked", true));
    EXPECT_TRUE(m_file.WriteBool("FormOptions", "CB_FontArial_Checked", false));
    EXPECT_TRUE(m_file.WriteString("Form", "MyBut1_SearchText", "*.txt"));
    EXPECT_TRUE(m_file.WriteInteger("Form", "WindowStateMaximized", 0));
    EXPECT_TRUE(m_file.WriteString("Form.ComboBox1_Items", "Count", "1"));
    EXPECT_TRUE(m_file.WriteString("Form.ComboBox1_Items", "Item0", "/home"));
    // [Form] is no longer the last section by now, so this key and the next go to its end, before
    // the list section. The dots are part of the key and make no section.
    EXPECT_TRUE(m_file.WriteInteger("Form", "Grid.Font.Size", -9));
    EXPECT_TRUE(m_file.WriteString("Form", "ComboBox2_Text", " "));

    // Split around the ComboBox2_Text line, the one that differs between the two comparisons
    // below.
    const std::string head = "[FormOptions]\r\nCB_AllowFNMode_Checked=1\r\nCB_FontArial_Checked=0\r\n\r\n"
                             "[Form]\r\nMyBut1_SearchText=*.txt\r\nWindowStateMaximized=0\r\nGrid.Font.Size=-9\r\n";
    const std::string tail = "\r\n[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=/home\r\n";
    EXPECT_EQ(ReadBytes(m_path), head + "ComboBox2_Text= \r\n" + tail);
    // The one blank is trimmed away on reading, and since the key exists the default is not used.
    EXPECT_EQ(m_file.ReadString("Form", "ComboBox2_Text", "*.lnk;*.url;"), "");

    // Values are trimmed when the file is read, so the next rewrite keeps the key without the blank.
    EXPECT_TRUE(m_file.WriteString("Form.ComboBox1_Items", "Item0", "/tmp"));
    // Item0 was the one to be set, but the rewrite covers the whole text, so ComboBox2_Text loses
    // its blank as well.
    EXPECT_EQ(
        ReadBytes(m_path), head + "ComboBox2_Text=\r\n" + "\r\n[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=/tmp\r\n");
    EXPECT_EQ(m_file.ReadString("Form", "ComboBox2_Text", "*.lnk;*.url;"), "");
}

TEST_F(IniFileTest, IntegersAndBooleansFallBackToTheDefaultOnlyWhenNotAnInteger)
{
    struct NumberCase {
        std::string value;
        long long integer; // read with default 7
        bool withTrue; // read as boolean with default true
        bool withFalse;
    };
    // A boolean is read through the integer: 0 is false and other integers are true, whatever the
    // default. Where the text is no integer the default decides, which is why "abc" and even
    // "true" give true in one column and false in the other. The last row is one more than a long
    // long holds and counts as no integer, so it gives the default 7.
    const std::vector<NumberCase> cases = {
        { "12", 12, true, true },
        { "-3", -3, true, true },
        { "0", 0, false, false },
        { " 42 ", 42, true, true },
        { "\"5\"", 5, true, true },
        { "abc", 7, true, false },
        { "true", 7, true, false },
        { "", 7, true, false },
        { "1.5", 7, true, false },
        { "9223372036854775808", 7, true, false },
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("value \"" + c.value + "\"");
        // Written as raw bytes and not with WriteString, so that the value stands in the file the
        // way a hand edit would leave it.
        WriteBytes(m_path, "[Form]\r\nk=" + c.value + "\r\n");
        EXPECT_EQ(m_file.ReadInteger("form", "K", 7), c.integer);
        EXPECT_EQ(m_file.ReadBool("Form", "k", true), c.withTrue);
        EXPECT_EQ(m_file.ReadBool("Form", "k", false), c.withFalse);
    }
}

TEST_F(IniFileTest, CommentsAndOtherSectionsSurviveAWrite)
{
    WriteBytes(m_path, "; written by hand\n[Other]\nx = 1 \n;note\n[Form]\nk=1\n");
    EXPECT_TRUE(m_file.WriteString("Form", "j", "2"));
    EXPECT_EQ(ReadBytes(m_path), "; written by hand\r\n[Other]\r\nx=1\r\n;note\r\n\r\n[Form]\r\nk=1\r\nj=2\r\n");

    EXPECT_TRUE(m_file.EraseSection("Other"));
    // The line ";note" goes with [Other], as it stands inside that section. The comment at the top
    // comes before any section and stays, and no empty line is left between it and [Form].
    EXPECT_EQ(ReadBytes(m_path), "; written by hand\r\n[Form]\r\nk=1\r\nj=2\r\n");
}

TEST_F(IniFileTest, EachOperationSeesTheFileAsItIsNow)
{
    // The same m_file object is used to the end of the test, so anything it remembered from an
    // earlier step would show as an old value or a lost foreign key.
    ASSERT_TRUE(m_file.WriteString("Form", "k", "1"));

    // Replaced by another program.
    const std::string other = m_tree.path("other.ini");
    WriteBytes(other, "[Form]\r\nk=2\r\nforeign=3\r\n");
    // A rename puts another file at the path, so a descriptor kept open from the write above would
    // still see k=1.
    ASSERT_EQ(::rename(other.c_str(), m_path.c_str()), 0);
    EXPECT_EQ(m_file.ReadString("Form", "k", ""), "2");
    EXPECT_TRUE(m_file.WriteString("Form", "j", "4"));
    // The write keeps what the other program put there, foreign=3 included, as it starts from the
    // file of this moment.
    EXPECT_EQ(ReadBytes(m_path), "[Form]\r\nk=2\r\nforeign=3\r\nj=4\r\n");

    // Rewritten in place.
    WriteBytes(m_path, "[Form]\nk=6\n");
    EXPECT_EQ(m_file.ReadInteger("Form", "k", 0), 6);

    // Removed.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    EXPECT_EQ(m_file.ReadString("Form", "k", "gone"), "gone");
    EXPECT_TRUE(m_file.WriteString("Form", "n", "5"));
    // The keys of the removed file do not come back: the write starts from nothing and leaves n
    // alone.
    EXPECT_EQ(ReadBytes(m_path), "[Form]\r\nn=5\r\n");
}

TEST_F(IniFileTest, RewriteKeepsTheModeAndLeavesNoTemporaryFile)
{
    WriteBytes(m_path, "[Form]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    EXPECT_TRUE(m_file.WriteString("Form", "k", "2"));
    struct stat st { };
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(m_tree.root()), std::vector<std::string> { "Kelvane.ini" });

    // A file made by the first write gets the usual mode under the process's umask.
    const std::string fresh = m_tree.path("fresh.ini");
    const mode_t previous = ::umask(027);
    const bool written = TIniFile(fresh).WriteString("Form", "k", "1");
    ::umask(previous);
    EXPECT_TRUE(written);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniFileLinks, ASymbolicLinkStaysALinkToTheRewrittenFile)
{
    TempTree tree { ContentItem("real/settings.ini", "[Form]\r\nk=1\r\n"),
        LinkItem("wd/Kelvane.ini", "../real/settings.ini") };
    const TIniFile file(tree.path("wd/Kelvane.ini"));
    EXPECT_EQ(file.ReadString("Form", "k", ""), "1");
    EXPECT_TRUE(file.WriteString("Form", "k", "2"));

    struct stat st { };
    ASSERT_EQ(::lstat(tree.path("wd/Kelvane.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(tree.path("real/settings.ini")), "[Form]\r\nk=2\r\n");
    EXPECT_EQ(FolderNames(tree.path("wd")), std::vector<std::string> { "Kelvane.ini" });
    EXPECT_EQ(FolderNames(tree.path("real")), std::vector<std::string> { "settings.ini" });
}

TEST(IniFileKinds, SomethingElseInTheFilesPlaceIsNeitherReadNorReplaced)
{
    struct KindCase {
        const char* name;
        testing::TreeItem item;
    };
    const std::vector<KindCase> cases = {
        { "a folder", FolderItem("Kelvane.ini") },
        { "a FIFO", FifoItem("Kelvane.ini") },
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree { c.item };
        const std::string path = tree.path("Kelvane.ini");
        struct stat before { };
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // In a child with a watchdog: opening a FIFO for reading could block for good.
        const ChildResult child = testing::RunCaptured(
            [&path] {
                ChildChecks checks;
                const TIniFile file(path);
                checks.expect(file.ReadString("Form", "k", "default") == "default", "read gives the default");
                checks.expect(!file.WriteString("Form", "k", "1"), "write refused");
                return checks.result();
            },
            20);
        EXPECT_EQ(child.signal, 0);
        EXPECT_EQ(child.exitCode, 0) << child.err;
        struct stat after { };
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(before.st_mode & S_IFMT, after.st_mode & S_IFMT);
        EXPECT_EQ(FolderNames(tree.root()), std::vector<std::string> { "Kelvane.ini" });
    }
}

// ---- Permissions, as an unprivileged user ----

TEST(IniFilePermissions, WritesFailAndKeepTheFileWhenItOrItsFolderIsNotWritable)
{
    struct AccessCase {
        const char* name;
        mode_t folderMode;
        std::optional<mode_t> fileMode; // nothing: no settings file
        const char* read; // what ReadString(..., "default") gives
        bool writable;
    };
    // Replacing a file by a rename asks for write permission on the folder alone, so the refusal
    // for the read-only file has to come from a look at the file's own mode. A file that cannot be
    // read must not be rewritten either, since its unknown content would be lost; here that would
    // be k=1. The first row shows that the refusals come from the modes and not from the way the
    // child is run.
    const std::vector<AccessCase> cases = {
        { "writable file in a writable folder (the check of the check)", 0777, 0666, "1", true },
        { "read-only file in a writable folder", 0777, 0444, "1", false },
        { "writable file in a read-only folder", 0555, 0666, "1", false },
        { "no file in a read-only folder", 0555, std::nullopt, "default", false },
        { "file that cannot be read in a writable folder", 0777, 0222, "default", false },
    };
    const std::string original = "[Form]\r\nk=1\r\n";
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree { FolderItem("wd") };
        // Opened for others, so that the unprivileged child can pass through the root of the tree
        // to reach wd.
        ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
        const std::string path = tree.path("wd/Kelvane.ini");
        if (c.fileMode) {
            WriteBytes(path, original);
            ASSERT_EQ(::chmod(path.c_str(), *c.fileMode), 0);
        }
        // Set after the file is in place, as a folder of mode 0555 would keep a test that does not
        // run as root from creating it.
        ASSERT_EQ(::chmod(tree.path("wd").c_str(), c.folderMode), 0);

        // Permission bits do not hold back root, so the checks need an ordinary user even when the
        // tests run as root. What fails there comes back through the exit code and the text in
        // err.
        const ChildResult child = RunAsNobody([&] {
            ChildChecks checks;
            const TIniFile file(path);
            checks.expect(file.ReadString("Form", "k", "default") == c.read, "read");
            checks.expect(file.WriteString("Form", "k", "2") == c.writable, "WriteString");
            checks.expect(file.WriteInteger("Form", "n", 3) == c.writable, "WriteInteger");
            checks.expect(file.WriteBool("Form", "b", true) == c.writable, "WriteBool");
            // There is no section Other, yet the answer still depends on whether the file can be
            // written: having nothing to erase is no success by itself.
            checks.expect(file.EraseSection("Other") == c.writable, "EraseSection");
            // Load gives an empty content for a file that cannot be read, and Store has to refuse
            // to put that in its place.
            checks.expect(file.Store(file.Load()) == c.writable, "Store");
            return checks.result();
        });
        EXPECT_EQ(child.exitCode, 0) << child.err;

        // Gives the owner write permission on the folder again, without which the entries could
        // not be removed at the end.
        ASSERT_EQ(::chmod(tree.path("wd").c_str(), 0755), 0);
        if (c.writable)
            EXPECT_EQ(ReadBytes(path), "[Form]\r\nk=2\r\nn=3\r\nb=1\r\n");
        else if (c.fileMode)
            EXPECT_EQ(ReadBytes(path), original);
        else
            EXPECT_FALSE(exists(path));
        EXPECT_EQ(FolderNames(tree.path("wd")),
            c.fileMode || c.writable ? std::vector<std::string> { "Kelvane.ini" } : std::vector<std::string> {});
    }
}

TEST(IniFileFailures, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    const std::string original = "[Form]\r\nk=1\r\n";
    WriteBytes(path, original);
    // In a child whose files may not grow beyond 4 KiB, so that only the start of the new text gets written.
    const ChildResult child = testing::RunCaptured([&path] {
        ChildChecks checks;
        // By default SIGXFSZ ends the process when a file grows past the limit. Ignored, it lets
        // the write fail with an error that WriteString can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Set inside the child, so the limit does not reach the tests that run after this one.
        const rlimit limit { 4096, 4096 };
        checks.expect(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
        const TIniFile file(path);
        // 8192 characters for the value alone are twice the limit, so the new text cannot be
        // written whole.
        checks.expect(!file.WriteString("Form", "Long", std::string(8192, 'x')), "write refused");
        // The whole text with this key is 22 bytes, well below the limit. It also shows that the
        // failed write left nothing behind that gets in the way of the next one.
        checks.expect(file.WriteString("Form", "Short", "y"), "a short write still works");
        return checks.result();
    });
    EXPECT_EQ(child.exitCode, 0) << child.err;
    // k=1 was still there for the second write to read, and Long has left no trace. A write
    // straight into the old file would have cut it before failing.
    EXPECT_EQ(ReadBytes(path), "[Form]\r\nk=1\r\nShort=y\r\n");
    EXPECT_EQ(FolderNames(tree.root()), std::vector<std::string> { "Kelvane.ini" });
}

// ---- Size ----

TEST(IniLargeFile, FiftyMegabytesAreReadAndRewrittenWhole)
{
    // Written in the file form already, so that a rewrite must give the same bytes plus the new line.
    std::string original = "[Big]\r\n";
    // With the key, '=' and the line end a line is 93 bytes, so the loop makes about 564,000 of
    // them. Seven digits are enough to keep the keys apart.
    const std::string filler(80, 'x');
    char key[32];
    int lines = 0;
    while (original.size() < 50u * 1024 * 1024) {
        std::snprintf(key, sizeof key, "Key%07d=", lines++);
        original += key + filler + "\r\n";
    }
    original += "\r\n[Form]\r\nWanted=yes\r\n";
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, original);
    const TIniFile file(path);

    EXPECT_EQ(file.ReadString("Form", "Wanted", ""), "yes");
    // lines was raised after its last use, so the last key written is lines - 1. This time the '='
    // is left out, as the buffer serves as the key to look up, at the far end of [Big].
    std::snprintf(key, sizeof key, "Key%07d", lines - 1);
    EXPECT_EQ(file.ReadString("Big", key, ""), filler);
    EXPECT_TRUE(file.WriteString("Form", "Added", "1"));
    const std::string written = ReadBytes(path);
    // "Added=1" and its line end are 9 bytes. The size is compared first because it says more on a
    // failure than the comparison below, which does not print the texts.
    EXPECT_EQ(written.size(), original.size() + 9);
    EXPECT_TRUE(written == original + "Added=1\r\n");
}

TEST(IniLargeFile, MegabyteLinesKeepEveryByte)
{
    const std::string value = RandomBytes(1 << 20, 3, "abcdefghijklmnopqrstuvwxyz0123456789 =;[]'\"");
    const std::string longValue = "v" + value + "v";
    const std::string comment = ";" + value + ";";
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, "[Form]\n" + comment + "\nLong=" + longValue + "\n");
    const TIniFile file(path);

    EXPECT_EQ(file.ReadString("Form", "Long", ""), longValue);
    const std::string other = "w" + value + "w";
    EXPECT_TRUE(file.WriteString("Form", "Other", other));
    EXPECT_EQ(file.ReadString("Form", "Other", ""), other);
    EXPECT_TRUE(ReadBytes(path) == "[Form]\r\n" + comment + "\r\nLong=" + longValue + "\r\nOther=" + other + "\r\n");
}

} // namespace
} // namespace kelvane
