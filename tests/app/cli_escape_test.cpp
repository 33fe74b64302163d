#include "app/cli_escape.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cli_output.h"
#include "cli_runs.h"
#include "content/utf8.h"
#include "engine/date_time.h"
#include "temp_tree.h"
#include "time_zone_guard.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

std::string field(std::string_view text)
{
    // The text starts with a bracket so that a function that replaced its target instead of
    // appending would be noticed.
    std::string out = "[";
    cli::AppendEscapedField(out, text);
    return out + "]";
}

std::string preview(std::string_view text)
{
    std::string out;
    cli::AppendEscapedPreview(out, text);
    return out;
}

std::string json(std::string_view text)
{
    std::string out;
    cli::AppendJsonString(out, text);
    return out;
}

TEST(CliEscape, FieldsEscapeBackslashAndControlCharactersOnly)
{
    struct Case {
        std::string text;
        std::string field;
        std::string preview;
    };
    const Case cases[] = {
        { "plain name.txt", "[plain name.txt]", "plain name.txt" },
        { "a\\b", "[a\\\\b]", "a\\\\b" },
        { "a\tb\nc\rd", "[a\\tb\\nc\\rd]", "a b c d" },
        // A page break, as a PDF's text has after each page, and a vertical tab: blanks in the preview only.
        { "page one\fpage two\vend", "[page one\\x0cpage two\\x0bend]", "page one page two end" },
        // A terminal's escape sequences lose their ESC and BEL.
        { "\x1b]0;title\x07", "[\\x1b]0;title\\x07]", "\\x1b]0;title\\x07" },
        { std::string("\x01\x1f\x7f", 3), "[\\x01\\x1f\\x7f]", "\\x01\\x1f\\x7f" },
        // U+009B, the one-character CSI, and U+0080; U+00A0 and other letters stay.
        { "\xC2\x9B" "2J \xC2\x80 \xC2\xA0 \xC3\xA9", "[\\xc2\\x9b2J \\xc2\\x80 \xC2\xA0 \xC3\xA9]",
            "\\xc2\\x9b2J \\xc2\\x80 \xC2\xA0 \xC3\xA9" },
        // Bytes that are not UTF-8 are written as they are, a lone 0xC2 and a stray 0x9B among them.
        { "\xFF\xFE \xC2 \x9B \xE2\x82", "[\xFF\xFE \xC2 \x9B \xE2\x82]", "\xFF\xFE \xC2 \x9B \xE2\x82" },
        { "end\xC2", "[end\xC2]", "end\xC2" },
        { "", "[]", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(field(c.text), c.field);
        EXPECT_EQ(preview(c.text), c.preview);
        EXPECT_EQ(unescapeField(field(c.text)), "[" + c.text + "]") << "the escaping loses nothing";

        // Escaping in place what was appended leaves what came before alone.
        std::string appended = "\tkept\\";
        const std::size_t start = appended.size();
        appended.append(c.text);
        cli::EscapeAppended(appended, start, false);
        EXPECT_EQ(appended, "\tkept\\" + c.field.substr(1, c.field.size() - 2));
    }
}

// Plain bytes are passed over many at a time: a byte to escape is found at every place of a longer text, alone or
// beside others, and is escaped there as it is on its own.
TEST(CliEscape, EveryByteToEscapeIsFoundWhereverItStands)
{
    for (const std::string& special : { std::string("\\"), std::string(1, '\x01'), std::string(1, '\x1f'),
             std::string(1, '\x7f'), std::string("\xC2\x85"), std::string("\n"), std::string(1, '\0') }) {
        std::string alone;
        cli::AppendEscapedField(alone, special);
        ASSERT_NE(alone, special);
        for (std::size_t at = 0; at <= 20; ++at) {
            const std::string before(at, 'a');
            const std::string after(20 - at, '\xE9');
            std::string out;
            cli::AppendEscapedField(out, before + special + after + special);
            EXPECT_EQ(out, before + alone + after + alone) << at;
            // Bytes that only look like the ones to escape in a word of eight stay as they are.
            std::string near;
            cli::AppendEscapedField(near, before + "\x20\x7e\x80\xC3\x5b\x5d" + after);
            EXPECT_EQ(near, before + "\x20\x7e\x80\xC3\x5b\x5d" + after) << at;
        }
    }
}

TEST(CliEscape, JsonStringsHoldNoControlCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        { "a.txt", "\"a.txt\"" },
        { "say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\"" },
        { "\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\"" },
        { std::string("\x00\x1b\x7f", 3), "\"\\u0000\\u001b\\u007f\"" },
        { "\xC2\x9B\xC2\x80 \xC3\xA9 \xE2\x82\xAC", "\"\\u009b\\u0080 \xC3\xA9 \xE2\x82\xAC\"" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(json(text), expected);
}

TEST(CliEscape, Base64AsRfc4648Gives)
{
    // Lengths 0 to 6 pass twice through the three endings: no padding, two signs for one byte left
    // over, one for two.
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [bytes, expected] : cases) {
        std::string out;
        cli::AppendBase64(out, bytes);
        EXPECT_EQ(out, expected) << bytes;
    }
    std::string withNul;
    // The length 4 keeps the null byte inside the view. The first three bytes give "//4A", and the
    // single 0x80 left over gives "gA==".
    cli::AppendBase64(withNul, std::string_view("\xFF\xFE\x00\x80", 4));
    EXPECT_EQ(withNul, "//4AgA==");
}

TEST(CliEscape, IsoTimesCarryTheOffsetInForceAtThatInstant)
{
    const testing::TimeZoneGuard berlin("Europe/Berlin");
    struct Case {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::string text;
    };
    // The first two instants are both 12:00 UTC, so the hour and offset show winter and summer
    // time. In the second, 999999900 ns gives .999: milliseconds are cut, not rounded up into the
    // next second.
    const Case cases[] = {
        { 1610712000, 250000000, "2021-01-15T13:00:00.250+01:00" },
        { 1626350400, 999999900, "2021-07-15T14:00:00.999+02:00" },
        // Before 1970 the milliseconds still count forward from the second.
        { -1, 500000000, "1970-01-01T00:59:59.500+01:00" },
    };
    for (const Case& c : cases) {
        std::string out;
        cli::AppendIsoTime(out, UnixTimeToFileTime(c.seconds, c.nanoseconds));
        EXPECT_EQ(out, c.text);
    }
    // The earlier guard is still alive, so the zone set last has to win. An offset that is not a
    // whole number of hours shows that the minutes are written.
    const testing::TimeZoneGuard india("Asia/Kolkata");
    std::string out;
    cli::AppendIsoTime(out, UnixTimeToFileTime(0, 0));
    EXPECT_EQ(out, "1970-01-01T05:30:00.000+05:30");
    const testing::TimeZoneGuard newYork("America/New_York");
    // AppendIsoTime adds to the string, so the earlier time is cleared. West of UTC the same
    // instant falls on the previous day.
    out.clear();
    cli::AppendIsoTime(out, UnixTimeToFileTime(0, 0));
    EXPECT_EQ(out, "1969-12-31T19:00:00.000-05:00");
}

// Names that try to forge rows or drive the terminal: each result stays one line of ten fields, no control
// character reaches the output, and undoing the escapes gives every name back, byte for byte.
TEST(CliEscape, HostileNamesCannotForgeRowsOrReachTheTerminal)
{
    // The first name carries a line break and TABs placed so that, written raw, its second half
    // would look like a row of its own.
    const std::vector<std::string> names {
        "a.txt\n999\t      forged\t.exe",
        "\x1b]0;pwned\x07title.txt",
        "\x1b[2Jclear.txt",
        "\xC2\x9B" "31mred.txt",
        "back\\slash.txt",
        "cr\rname.txt",
        "del\x7f.txt",
        "bad\xFF\xFE.txt",
        "dir\nwith break/in.txt",
        "plain.txt",
    };
    TempTree tree;
    for (const std::string& name : names)
        tree.add(FileItem(name));

    const ChildResult run = runCli({ "--base", tree.root() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char c : run.out) {
        const auto byte = static_cast<unsigned char>(c);
        // TAB and line feed are allowed because they separate fields and rows. Bytes from 0x80 up
        // pass too, since names may hold them.
        EXPECT_TRUE(byte >= 0x20 || c == '\t' || c == '\n') << "control byte " << static_cast<int>(byte);
        EXPECT_NE(byte, 0x7F);
    }
    // Needs a check of its own: both bytes of U+009B are above 0x7F and pass the loop.
    EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);

    const std::vector<ResultLine> results = parseOutput(run.out);
    // Every name, and the folder that holds a line break as a result of its own.
    ASSERT_EQ(results.size(), names.size() + 1) << run.out;
    std::set<std::string> found;
    // Each column is unescaped before joining, which gives back the path as it is on disk.
    for (const ResultLine& line : results)
        found.insert(unescapeField(line.folder) + unescapeField(line.name) + unescapeField(line.ext));
    std::set<std::string> expected { tree.path("dir\nwith break") };
    for (const std::string& name : names)
        expected.insert(tree.path(name));
    EXPECT_EQ(found, expected);

    // The extension starts at the last dot, so the whole forged part stays in the name column,
    // with its TABs and line break as escapes.
    const std::string forgedRow = "\t      a.txt\\n999\\t      forged\\t\t.exe\t" + tree.root() + "/\t0\t";
    EXPECT_NE(run.out.find(forgedRow), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\t      \\x1b]0;pwned\\x07title\t.txt\t"), std::string::npos);
    EXPECT_NE(run.out.find("\t      bad\xFF\xFE\t.txt\t"), std::string::npos) << "bytes that are not UTF-8 stay";
    EXPECT_NE(run.out.find("\t      in\t.txt\t" + tree.root() + "/dir\\nwith break/\t"), std::string::npos);
}

// The preview is read, not rebuilt: its TABs and line breaks stay blanks, the rest is escaped like a name.
TEST(CliEscape, ThePreviewShowsBlanksForTabsAndLineBreaksAndEscapesTheRest)
{
    TempTree tree { ContentItem("note.txt", "key\tvalue\r\nbell\x07 \x1b[2J C:\\dir marker end"), FolderItem("d") };
    const ChildResult run = runCli({ "--base", tree.root(), "--text", "marker" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    // The title row and one result; the folder "d" does not match a text search.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::vector<std::string> fields = splitFields(lines[1]);
    ASSERT_EQ(fields.size(), 10u) << lines[1];
    // CR and LF each become a blank, hence two between "value" and "bell".
    EXPECT_EQ(fields[9], "key value  bell\\x07 \\x1b[2J C:\\\\dir marker end");
}

TEST(CliEscape, VisibleFieldsAlsoEscapeEveryByteThatIsNotUtf8)
{
    struct Case {
        std::string text;
        bool preview;
        std::string expected;
    };
    const Case cases[] = {
        { "plain caf\xC3\xA9", false, "plain caf\xC3\xA9" },
        { "caf\xE9", false, "caf\\xe9" },
        // An invalid lead byte with the continuation bytes that still fit it is one subpart, each byte shown.
        { "a\xE2\x82z", false, "a\\xe2\\x82z" },
        { "\xFF\xFE", false, "\\xff\\xfe" },
        { "back\\slash\t\xC0", false, "back\\\\slash\\t\\xc0" },
        { "tab\there\xFF", true, "tab here\\xff" },
        // A C1 control character is escaped as the rows escape it; a lone 0xC2 is not UTF-8.
        { "c1\xC2\x85 lone\xC2", false, "c1\\xc2\\x85 lone\\xc2" },
        // A surrogate and an overlong form are no UTF-8 either.
        { "\xED\xA0\x80\xC0\xAF", false, "\\xed\\xa0\\x80\\xc0\\xaf" },
    };
    for (const Case& c : cases) {
        std::string out = "<";
        cli::AppendVisibleField(out, c.text, c.preview);
        EXPECT_EQ(out, "<" + c.expected) << c.text;
        EXPECT_TRUE(IsValidUtf8(out)) << c.text;
    }
}

} // namespace
} // namespace kelvane
