// The text of a settings file: how values are found in it, how it is written back and changed, and what becomes
// of bytes that are no text.

#include "settings/ini_content.h"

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

namespace kelvane {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::RandomBytes;

// Every line ends with CR LF, and no CR or LF stands alone.
bool onlyCrLfLineEnds(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return text.empty() || text.ends_with("\r\n");
}

// ---- Reading the text ----

struct LookupCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

TEST(IniLookup, FindsValuesTheWayAHandEditedFileMeansThem)
{
    const std::vector<LookupCase> cases = {
        { "header in lower case, key in capitals", "[form]\r\nCB_FILES_CHECKED=1\r\n", "Form", "CB_Files_Checked",
            "1" },
        { "first of two sections of a name wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1" },
        { "a key only in the second section of a name is not seen", "[A]\nk=1\n[a]\nj=3\n", "A", "j", std::nullopt },
        { "first of two keys wins", "[A]\nk=1\nK=2\n", "A", "k", "1" },
        { "key line before any section is dropped", "k=0\n[A]\nj=1\n", "A", "k", std::nullopt },
        { "blanks and control characters around key and value", "[A]\n \t k \t=\x01 v w \t\n", "A", "k", "v w" },
        { "header with blanks around it", "  [A]\t\nk=1\n", "A", "k", "1" },
        { "blanks inside the brackets belong to the name", "[ A ]\nk=1\n", "A", "k", std::nullopt },
        { "CR alone ends lines", "[A]\rk=1\rj=2\r", "A", "j", "2" },
        { "mixed line ends", "[A]\r\nk=1\nj=2\rl=3", "A", "l", "3" },
        { "value holding '='", "[A]\nk=a=b\n", "A", "k", "a=b" },
        { "empty value", "[A]\nk=\n", "A", "k", "" },
        { "double quotes removed", "[A]\nk=\"a b\"\n", "A", "k", "a b" },
        { "single quotes removed", "[A]\nk='a'\n", "A", "k", "a" },
        { "two quotes give an empty text", "[A]\nk=\"\"\n", "A", "k", "" },
        { "a single quote character stays", "[A]\nk=\"\n", "A", "k", "\"" },
        { "different quote characters stay", "[A]\nk='a\"\n", "A", "k", "'a\"" },
        { "quote at one end only stays", "[A]\nk=\"a\n", "A", "k", "\"a" },
        { "trimmed first, then unquoted", "[A]\nk=  \" a \"  \n", "A", "k", " a " },
        { "a comment line is no key", "[A]\n;k=1\n", "A", ";k", std::nullopt },
        { "NUL bytes inside a value stay, at its ends they are trimmed", "[A]\nk=\0a\0b\0\n"s, "A", "k", "a\0b"s },
        { "missing section", "[A]\nk=1\n", "B", "k", std::nullopt },
        { "missing key", "[A]\nk=1\n", "A", "j", std::nullopt },
        { "empty text", "", "A", "k", std::nullopt },
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TIniContent::Parse(c.text).Value(c.section, c.key), c.expected);
    }
}

TEST(IniLookup, ForEachValueVisitsTheFirstSectionsKeyLinesInOrder)
{
    const TIniContent content
        = TIniContent::Parse("[L]\nCount=2\n;comment\nItem0= 'a' \nloose\n[l]\nItem1=other\n[M]\nItem1=b\n");
    std::vector<std::string> seen;
    content.ForEachValue("l", [&seen](std::string_view key, std::string_view value) {
        seen.push_back(std::string(key) + "|" + std::string(value));
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "Count|2", "Item0|a", "|loose" }));

    seen.clear();
    content.ForEachValue("Missing", [&seen](std::string_view key, std::string_view) { seen.emplace_back(key); });
    EXPECT_TRUE(seen.empty());
}

// ---- Writing the text ----

struct RewriteCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(IniRewrite, ParsedTextIsWrittenBackInTheFileForm)
{
    const std::vector<RewriteCase> cases = {
        { "comments before any section stay, with no empty line after them", ";top\n; second\n[A]\nk=1\n",
            ";top\r\n; second\r\n[A]\r\nk=1\r\n" },
        { "one empty line between sections, none after the last", "[A]\nk=1\n\n\n[B]\nj=2\n\n",
            "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n" },
        { "blanks around '=' removed", "[A]\n k = v \n", "[A]\r\nk=v\r\n" },
        { "comment inside a section keeps its place", "[A]\nk=1\n ;note \nj=2\n", "[A]\r\nk=1\r\n;note\r\nj=2\r\n" },
        { "line without '=' comes back as a value without key", "[A]\nloose\n", "[A]\r\n=loose\r\n" },
        { "key lines before the first section are dropped", "x=1\n;c\ny=2\n[A]\n", ";c\r\n[A]\r\n" },
        { "empty sections stay", "[A]\n[B]\n", "[A]\r\n\r\n[B]\r\n" },
        { "quotes stay in the file", "[A]\nk=\"v\"\n", "[A]\r\nk=\"v\"\r\n" },
        { "CR alone and LF alone become CR LF", "[A]\rk=1\nj=2", "[A]\r\nk=1\r\nj=2\r\n" },
        { "empty text", "", "" },
        { "nothing but key lines", "x=1\ny=2\n", "" },
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TIniContent::Parse(c.input).Serialize(), c.expected);
    }
}

struct SetCase {
    const char* name;
    std::string input;
    std::string section;
    std::string key;
    std::string value;
    std::string expected;
};

TEST(IniSetValue, ChangesTheFirstMatchAndAppendsWhatIsMissing)
{
    const std::vector<SetCase> cases = {
        { "existing key keeps its place and spelling", "[A]\nk=1\nj=2\n", "a", "K", "9", "[A]\r\nk=9\r\nj=2\r\n" },
        { "first of two keys changes", "[A]\nk=1\nk=2\n", "A", "k", "9", "[A]\r\nk=9\r\nk=2\r\n" },
        { "first of two sections changes", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "9", "[A]\r\nk=9\r\n\r\n[A]\r\nk=2\r\n" },
        { "missing key goes to the end of its section", "[A]\nk=1\n[B]\nj=2\n", "A", "n", "3",
            "[A]\r\nk=1\r\nn=3\r\n\r\n[B]\r\nj=2\r\n" },
        { "missing section goes to the end", "[A]\nk=1\n", "B", "n", "3", "[A]\r\nk=1\r\n\r\n[B]\r\nn=3\r\n" },
        { "comments survive", ";top\n[A]\n;inner\nk=1\n", "A", "k", "2", ";top\r\n[A]\r\n;inner\r\nk=2\r\n" },
        { "new section after comment sections", ";top\n", "A", "k", "1", ";top\r\n[A]\r\nk=1\r\n" },
        { "a comment section is not the section of its text", ";A\n", ";A", "k", "1", ";A\r\n[;A]\r\nk=1\r\n" },
        { "blanks written as they stand", "", "Form", "ComboBox2_Text", " ", "[Form]\r\nComboBox2_Text= \r\n" },
        { "empty section name changes nothing", "[A]\n", "", "k", "1", "[A]\r\n" },
        { "empty key changes nothing", "[A]\n", "A", "", "1", "[A]\r\n" },
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIniContent content = TIniContent::Parse(c.input);
        content.SetValue(c.section, c.key, c.value);
        EXPECT_EQ(content.Serialize(), c.expected);
    }
}

TEST(IniSetValue, LineBreaksInNamesAndValuesCannotStartLinesOfTheirOwn)
{
    const std::vector<SetCase> cases = {
        { "CR LF in a value", "", "Form", "Hist", "a\r\n[Evil]\r\nCB_Files_Checked=0",
            "[Form]\r\nHist=a  [Evil]  CB_Files_Checked=0\r\n" },
        { "LF alone in a value", "", "Form", "Hist", "a\nb=c", "[Form]\r\nHist=a b=c\r\n" },
        { "CR alone in a value", "", "Form", "Hist", "a\r;c", "[Form]\r\nHist=a ;c\r\n" },
        { "value replacing an old one", "[Form]\r\nHist=old\r\n", "Form", "Hist", "x\n[Form]\nHist=y",
            "[Form]\r\nHist=x [Form] Hist=y\r\n" },
        { "line break in a key", "", "Form", "k\n[Evil]", "v", "[Form]\r\nk [Evil]=v\r\n" },
        { "line break in a section name", "", "Form]\n[Evil", "k", "v", "[Form] [Evil]\r\nk=v\r\n" },
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIniContent content = TIniContent::Parse(c.input);
        content.SetValue(c.section, c.key, c.value);
        const std::string text = content.Serialize();
        EXPECT_EQ(text, c.expected);
        // Read again, the text has the same one section and one key line.
        const TIniContent again = TIniContent::Parse(text);
        EXPECT_EQ(again.SectionNames().size(), 1u);
        EXPECT_EQ(again.Serialize(), text);
    }
}

TEST(IniSetValue, AppendSectionAddsKeyLinesInOrderWithoutLineBreaks)
{
    TIniContent content = TIniContent::Parse("[Form]\r\nk=1\r\n");
    content.AppendSection("Form.L", { { "Count", "2" }, { "Item0", " a " }, { "", "dropped" }, { "Item1", "b\r\nc" } });
    content.AppendSection("", { { "k", "v" } });
    EXPECT_EQ(content.Serialize(), "[Form]\r\nk=1\r\n\r\n[Form.L]\r\nCount=2\r\nItem0= a \r\nItem1=b  c\r\n");
}

TEST(IniEraseSection, RemovesTheSectionAndWhatIsNamedBelowIt)
{
    const std::string text = ";c\n[Form.A]\nk=1\n[Form.A.x]\n[form.a\\y]\n[Form.AB]\n[FORM.A]\n[Form]\n[Form.A.]\n";
    TIniContent content = TIniContent::Parse(text);
    content.EraseSection("Form.A");
    EXPECT_EQ(content.SectionNames(), (std::vector<std::string> { ";c", "Form.AB", "Form" }));

    TIniContent unchanged = TIniContent::Parse(text);
    unchanged.EraseSection("");
    unchanged.EraseSection(";c");
    EXPECT_EQ(unchanged.Serialize(), TIniContent::Parse(text).Serialize());
}

// ---- Bad bytes ----

TEST(IniGarbage, BinaryBytesGiveAStableTextThatTakesNewValues)
{
    struct GarbageCase {
        const char* name;
        std::string bytes;
    };
    const std::vector<GarbageCase> cases = {
        { "every byte value", RandomBytes(1 << 20, 7, {}) },
        { "bytes that make INI syntax", RandomBytes(1 << 20, 11, "\0\r\n\r\n[]]=;; \t\"'aKk\xff\x01"sv) },
        { "NUL bytes only", std::string(4096, '\0') },
    };
    for (const GarbageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIniContent content = TIniContent::Parse(c.bytes);
        const std::string text = content.Serialize();
        EXPECT_TRUE(onlyCrLfLineEnds(text));
        EXPECT_EQ(TIniContent::Parse(text).Serialize(), text);

        content.SetValue("Form", "Key", "value");
        const TIniContent written = TIniContent::Parse(content.Serialize());
        EXPECT_EQ(written.Value("Form", "Key"), "value");
    }
}

} // namespace
} // namespace kelvane
