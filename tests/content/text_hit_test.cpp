#include "content/text_in_file.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/upper_case.h"
#include "encoded_text.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::WriteBytes;

std::string repeated(std::string_view text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(text);
    return out;
}

// Lower-case letters, digits and blanks that never spell "needle".
std::string filler(std::size_t count)
{
    static const std::string_view pattern = "the quick brown fox 0123456789 jumps over the lazy dog ";
    std::string text;
    while (text.size() < count)
        text.append(pattern.substr(0, std::min(pattern.size(), count - text.size())));
    return text;
}

struct HitCase {
    const char* what;
    std::string bytes; // the file
    const char* typed; // the text as the user typed it
    const char* system;
    bool tryUtf8;
    bool caseSensitive;
    // The preview is before + hit + after, and the hit is the text found as the file spells it.
    std::string before;
    std::string hit;
    std::string after;
};

TEST(TextHit, ThePreviewTellsWhereItsHitLies)
{
    const std::string blockEnd = filler(kTextBlockSize - 6);
    const HitCase cases[] = {
        { "ASCII", "say hello world", "hello", "utf8", false, false, "say ", "hello", " world" },
        { "the hit at the very start", "hello world", "HELLO", "utf8", false, false, "", "hello", " world" },
        { "case-sensitive: an earlier spelling in another case is not the hit", "Hello hello", "hello", "utf8", false,
            true, "Hello ", "hello", "" },
        { "ß inside the hit", "die Straße ist lang", "STRASSE", "utf8", false, false, "die ", "Straße", " ist lang" },
        { "the first occurrence of the typed text is not the hit", "Straße, dann STRASSE", "strasse", "utf8", false,
            false, "", "Straße", ", dann STRASSE" },
        // The characters before the hit are counted upper-cased, each ß as two, and that count is applied to the
        // file's own text: the preview starts one character later per ß.
        { "ß before the hit: the preview starts later", repeated("ß", 30) + repeated("x", 30) + "hello rest", "hello",
            "utf8", false, false, repeated("x", 20), "hello", " rest" },
        { "ß before the hit: the preview starts inside it", repeated("ß", 53) + "hello rest", "hello", "utf8", false,
            false, "", "lo", " rest" },
        { "ß before the hit: the preview starts after it", repeated("ß", 60) + "hello world and more", "hello", "utf8",
            false, false, "", "", "d and more" },
        { "a hit on half of what ß becomes", "aß b", "s", "utf8", false, false, "a", "ß", " b" },
        { "the fi ligature, longer than its upper case", "the ﬁle here", "file", "utf8", false, false, "the ", "ﬁle",
            " here" },
        { "dotless i, longer than its upper case", "bir kırmızı elma", "KIRMIZI", "utf8", false, false, "bir ",
            "kırmızı", " elma" },
        { "Turkish dotted capital I", "Büyük İstanbul şehri", "İstanbul", "utf8", false, false, "Büyük ", "İstanbul",
            " şehri" },
        { "a UTF-16 file", "\xFF\xFE" + testing::EncodeUtf16("ab Straße cd", false), "strasse", "utf8", false, false,
            "\xEF\xBB\xBF"
            "ab ",
            "Straße", " cd" },
        { "a code-page file in byte mode", testing::EncodeWith("Ça coûte €5", "windows-1252"), "coûte", "cp1252", false,
            false, "Ça ", "coûte", " €5" },
        { "a code-page file read as characters", testing::EncodeWith("Die Straße ist", "windows-1252"), "STRASSE",
            "cp1252", true, false, "Die ", "Straße", " ist" },
        { "a double-byte code page in byte mode", testing::EncodeWith("日本語のテキストです", "windows-932"),
            "テキスト", "cp932", false, false, "日本語の", "テキスト", "です" },
        { "the hit at the end of the first block", blockEnd + "needle and the next block", "needle", "utf8", false,
            false, blockEnd.substr(blockEnd.size() - 50), "needle", "" },
    };
    TempTree tree;
    const std::string path = tree.path("sample.txt");
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        const std::string text = c.caseSensitive ? std::string(c.typed) : Utf8UpperCaseOrSame(c.typed);
        TTextInFileFinder finder(text, c.system, c.tryUtf8, c.caseSensitive);
        const TextHit found = finder.Find(path);
        ASSERT_EQ(found.Preview, c.before + c.hit + c.after);
        EXPECT_EQ(found.HitStart, c.before.size());
        EXPECT_EQ(found.Preview.substr(found.HitStart, found.HitLength), c.hit);
    }
}

TEST(TextHit, NoHitGivesNoPreviewAndNoRange)
{
    TempTree tree;
    const std::string path = tree.path("plain.txt");
    WriteBytes(path, "nothing to see here");
    TTextInFileFinder finder("ABSENT", "utf8", false, false);
    const TextHit found = finder.Find(path);
    EXPECT_FALSE(found.Found());
    EXPECT_EQ(found.HitStart, 0u);
    EXPECT_EQ(found.HitLength, 0u);
}

} // namespace
} // namespace kelvane
