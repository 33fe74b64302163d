// The text search in one file by encoding: character mode in every encoding with its previews and block
// boundaries, UTF-16 and UTF-8 files, letter case, byte mode in a code page and unknown encoding names.

#include "content/text_in_file.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "content/text_encoding.h"
#include "content/upper_case.h"
#include "encoded_text.h"
#include "filler_text.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::CharSlice;
using testing::TempTree;
using testing::WriteBytes;

using namespace text_in_file_test;

std::string searchFor(std::string_view word, bool caseSensitive)
{
    return caseSensitive ? std::string(word) : Utf8UpperCaseOrSame(word);
}

// How a file of one encoding is written and searched in character mode.
struct Encoding {
    const char* detected; // the name detection gives for the file's first block
    const char* icuName; // how the test writes it; null for UTF-8, "UTF-16LE" / "UTF-16BE" for UTF-16
    const char* system; // the system encoding of the search
    bool tryUtf8;
    std::string_view bom; // bytes before the text; a mark counts as one character of the text
    const char* word; // what is searched for: non-ASCII, more than 8 bytes in the file
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.detected; }

const Encoding kEncodings[] = {
    { "utf8", nullptr, "utf8", false, "", "Grüße, Мир!" },
    { "utf8bom", nullptr, "utf8", false, "\xEF\xBB\xBF", "Grüße, Мир!" },
    { "ucs2le", "UTF-16LE", "utf8", false, "\xFF\xFE", "Grüße, Мир, 日本!" },
    { "ucs2be", "UTF-16BE", "utf8", false, "\xFE\xFF", "Grüße, Мир, 日本!" },
    { "ISO-8859-1", "ISO-8859-1", "utf8", false, "", "Grüße, Café!" },
    { "iso88591", "ISO-8859-1", "iso88591", true, "", "Grüße, Café!" },
    { "iso88592", "ISO-8859-2", "iso88592", true, "", "Łódź, Žilina" },
    { "cp1250", "windows-1250", "cp1250", true, "", "Příliš žluťoučký" },
    { "cp1251", "windows-1251", "cp1251", true, "", "Привет, мир" },
    { "cp1252", "windows-1252", "cp1252", true, "", "Ça coûte €5" },
    { "cp1253", "windows-1253", "cp1253", true, "", "Καλημέρα κόσμε" },
    { "cp1254", "windows-1254", "cp1254", true, "", "Günaydın dünya" },
    { "cp1255", "windows-1255", "cp1255", true, "", "שלום עולם" },
    { "cp1256", "windows-1256", "cp1256", true, "", "مرحبا بالعالم" },
    { "cp1257", "windows-1257", "cp1257", true, "", "Ąžuolas ėjo" },
    { "cp1258", "windows-1258", "cp1258", true, "", "Xin chào ơn" },
    { "cp437", "ibm-437", "cp437", true, "", "Grüße ½ ñandú" },
    { "cp850", "ibm-850", "cp850", true, "", "Façade © Ærø" },
    { "cp852", "ibm-852", "cp852", true, "", "Łódź Žilina" },
    { "cp866", "ibm-866", "cp866", true, "", "Привет, мир" },
    { "cp874", "windows-874", "cp874", true, "", "สวัสดีครับ" },
    { "cp932", "windows-932", "cp932", true, "", "日本語のテキスト" },
    { "cp936", "windows-936", "cp936", true, "", "简体中文文本" },
    { "cp949", "windows-949", "cp949", true, "", "한국어 텍스트" },
    { "cp950", "windows-950", "cp950", true, "", "繁體中文資料" },
    { "koi8", "KOI8-R", "koi8", true, "", "Привет, мир" },
};

bool isUtf16(const Encoding& e) { return e.icuName != nullptr && std::string_view(e.icuName).starts_with("UTF-16"); }

std::string encode(const Encoding& e, std::string_view utf8)
{
    if (e.icuName == nullptr)
        return std::string(utf8);
    if (isUtf16(e))
        return testing::EncodeUtf16(utf8, std::string_view(e.icuName) == "UTF-16BE");
    return testing::EncodeWith(utf8, e.icuName);
}

/// A file of that encoding: its bytes, and its text as UTF-8 (the byte-order mark as U+FEFF).
struct SampleFile {
    std::string bytes;
    std::string text;
};

/// The mark, `before` filler characters, the word and `after` filler characters.
SampleFile makeFile(const Encoding& e, std::size_t before, std::size_t after)
{
    const std::string body = filler(before) + e.word + filler(after);
    SampleFile file;
    file.bytes = std::string(e.bom) + encode(e, body);
    file.text = (e.bom.empty() ? "" : "\xEF\xBB\xBF") + body;
    return file;
}

/// How many filler characters put `offset` bytes of file before the word.
std::size_t fillerForOffset(const Encoding& e, std::size_t offset)
{
    const std::size_t unit = isUtf16(e) ? 2 : 1;
    return (offset - e.bom.size()) / unit;
}

class CharacterModeEncodings : public ::testing::TestWithParam<Encoding> {
protected:
    std::string find(const SampleFile& file, const std::string& text, bool caseSensitive)
    {
        const std::string path = m_tree.path("sample.txt");
        WriteBytes(path, file.bytes);
        const Encoding& e = GetParam();
        EXPECT_EQ(
            DetectTextEncoding(std::string_view(file.bytes).substr(0, kBlock), e.system, file.bytes.size() > kBlock),
            e.detected)
            << "the sample file is not what the test means it to be";
        return FindTextInFile(path, text, e.system, e.tryUtf8, caseSensitive);
    }

    TempTree m_tree;
};

TEST_P(CharacterModeEncodings, HitTenCharactersInPreviewStartsAtTheFirstCharacter)
{
    const Encoding& e = GetParam();
    const std::size_t markChars = e.bom.empty() ? 0 : 1;
    const SampleFile file = makeFile(e, 10 - markChars, 300);
    for (const bool caseSensitive : { true, false }) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
        const std::string text = searchFor(e.word, caseSensitive);
        EXPECT_EQ(find(file, text, caseSensitive), CharSlice(file.text, 0, 10 + text.size() + 50));
    }
}

TEST_P(CharacterModeEncodings, HitTwoHundredCharactersInPreviewStartsFiftyBefore)
{
    const Encoding& e = GetParam();
    const std::size_t markChars = e.bom.empty() ? 0 : 1;
    const SampleFile file = makeFile(e, 200 - markChars, 300);
    for (const bool caseSensitive : { true, false }) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
        const std::string text = searchFor(e.word, caseSensitive);
        EXPECT_EQ(find(file, text, caseSensitive), CharSlice(file.text, 150, 50 + text.size() + 50));
    }
}

TEST_P(CharacterModeEncodings, HitEndingWithTheFirstBlockPreviewStopsThere)
{
    const Encoding& e = GetParam();
    const std::size_t wordBytes = encode(e, e.word).size();
    const SampleFile file = makeFile(e, fillerForOffset(e, kBlock - wordBytes), 500);
    ASSERT_EQ(file.bytes.find(encode(e, e.word)), kBlock - wordBytes);
    // What the next block holds after the word must not reach the preview.
    const std::string expected
        = filler(fillerForOffset(e, kBlock - wordBytes)).substr(fillerForOffset(e, kBlock - wordBytes) - 50) + e.word;
    for (const bool caseSensitive : { true, false }) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
        EXPECT_EQ(find(file, searchFor(e.word, caseSensitive), caseSensitive), expected);
    }
}

// UTF-16 blocks that start at an odd byte have their own test below.
class CharacterModeByteEncodings : public CharacterModeEncodings { };

TEST_P(CharacterModeByteEncodings, HitAcrossTheFirstBlockBoundaryIsFoundInTheSecondBlock)
{
    const Encoding& e = GetParam();
    constexpr std::size_t hitOffset = 524280;
    const SampleFile file = makeFile(e, fillerForOffset(e, hitOffset), 500);
    ASSERT_EQ(file.bytes.find(encode(e, e.word)), hitOffset);
    ASSERT_GT(encode(e, e.word).size(), kBlock - hitOffset) << "the word must cross the boundary";
    for (const bool caseSensitive : { true, false }) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
        const std::string text = searchFor(e.word, caseSensitive);
        const std::size_t secondBlock = kBlock - text.size() + 1;
        ASSERT_LE(secondBlock, hitOffset);
        // Everything before the word is one byte per character, the mark included.
        const std::size_t secondBlockChar = secondBlock - e.bom.size() + (e.bom.empty() ? 0 : 1);
        const std::size_t position = hitOffset - secondBlock + 1;
        const std::size_t before = std::min<std::size_t>(position - 1, 50);
        EXPECT_EQ(find(file, text, caseSensitive),
            CharSlice(file.text, secondBlockChar + position - before - 1, before + text.size() + 50));
    }
}

std::string encodingTestName(const ::testing::TestParamInfo<Encoding>& info)
{
    std::string name = info.param.detected;
    std::erase(name, '-');
    return name;
}

std::vector<Encoding> byteEncodings()
{
    std::vector<Encoding> result;
    std::copy_if(std::begin(kEncodings), std::end(kEncodings), std::back_inserter(result),
        [](const Encoding& e) { return !isUtf16(e); });
    return result;
}

INSTANTIATE_TEST_SUITE_P(Encodings, CharacterModeEncodings, ::testing::ValuesIn(kEncodings), encodingTestName);
INSTANTIATE_TEST_SUITE_P(Encodings, CharacterModeByteEncodings, ::testing::ValuesIn(byteEncodings()), encodingTestName);

TEST(TextInFileUtf16, BlocksStartingAtAnOddByteDecodeMisaligned)
{
    // With a text of even length the step between blocks is odd: the second block starts at an odd byte, decodes
    // into other characters, and a hit that only it holds whole is not found.
    TempTree tree;
    const std::string path = tree.path("wide.txt");
    const std::string prefix = "\xFF\xFE" + testing::EncodeUtf16(filler((524280 - 2) / 2), false);
    for (const bool evenLength : { true, false }) {
        const std::string word = evenLength ? "MATCH-HERE" : "MATCH-HERE!";
        SCOPED_TRACE(word);
        WriteBytes(path, prefix + testing::EncodeUtf16(word + filler(300), false));
        const std::string preview = FindTextInFile(path, word, "utf8", false, true);
        if (evenLength) {
            EXPECT_EQ(preview, "");
        } else {
            const std::size_t secondBlock = kBlock - word.size() + 1;
            // The mark is not in the second block; every character there is two bytes.
            const std::size_t before = std::min<std::size_t>((524280 - secondBlock) / 2, 50);
            EXPECT_EQ(preview, filler((524280 - 2) / 2).substr((524280 - 2) / 2 - before) + word + filler(50));
        }
    }
}

TEST(TextInFileUtf16, OddLengthDropsTheLastByte)
{
    TempTree tree;
    const std::string path = tree.path("odd.txt");
    WriteBytes(path, "\xFE\xFF" + testing::EncodeUtf16("abc Straße", true) + "\x00");
    EXPECT_EQ(FindTextInFile(path, "STRASSE", "utf8", false, false),
        "\xEF\xBB\xBF"
        "abc Straße");
    // The odd byte is not half a character that could be found.
    EXPECT_EQ(FindTextInFile(path, "Straße\xEF\xBF\xBD", "utf8", false, true), "");
}

TEST(TextInFileUtf8, ByteOrderMarkCountsAsOnePreviewCharacter)
{
    TempTree tree;
    const std::string path = tree.path("bom.txt");
    WriteBytes(path, "\xEF\xBB\xBF" + filler(4) + "needle" + filler(100));
    // Five characters before the hit: the mark and four of filler.
    const std::string preview = FindTextInFile(path, "NEEDLE", "utf8", false, false);
    EXPECT_EQ(preview, "\xEF\xBB\xBF" + filler(4) + "needle" + filler(50));
}

// On a system whose code page is UTF-8, a UTF-8 file is searched as characters with the full upper-casing that
// the text had, so "ß" in the file meets the "SS" of the text.
TEST(TextInFileCase, SharpSFindsEveryUpperCaseForm)
{
    TempTree tree;
    struct Case {
        std::string name;
        std::string bytes;
        const char* system;
        std::string preview;
    };
    const std::string text = Utf8UpperCaseOrSame("straße");
    ASSERT_EQ(text, "STRASSE");
    const Case files[] = {
        { "utf8-sharp.txt", "Die Straße", "utf8", "Die Straße" },
        { "utf8-ss.txt", "Die Strasse", "utf8", "Die Strasse" },
        { "utf8-upper.txt", "Die STRASSE", "utf8", "Die STRASSE" },
        { "latin1.txt", testing::EncodeWith("Die Straße", "ISO-8859-1"), "utf8", "Die Straße" },
        { "utf16.txt", "\xFF\xFE" + testing::EncodeUtf16("Die Straße", false), "utf8",
            "\xEF\xBB\xBF"
            "Die Straße" },
        { "utf8-on-cp1252.txt", "Die Straße", "cp1252", "Die Straße" },
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.path(c.name);
        WriteBytes(path, c.bytes);
        EXPECT_EQ(FindTextInFile(path, text, c.system, false, false), c.preview);
    }
}

TEST(TextInFileCase, SharpSBeforeTheHitShiftsThePreview)
{
    // The position counts characters of the upper-cased copy, where each "ß" is two; applied to the file's own
    // text, the preview starts one character later per "ß" before the hit.
    TempTree tree;
    const std::string path = tree.path("shift.txt");
    const std::string body = "ßßß" + filler(197) + "target" + filler(200);
    WriteBytes(path, body);
    const std::string preview = FindTextInFile(path, "TARGET", "utf8", false, false);
    EXPECT_EQ(preview, CharSlice(body, 153, 50 + 6 + 50));
    // Compared case-sensitively nothing is upper-cased, and nothing shifts.
    EXPECT_EQ(FindTextInFile(path, "target", "utf8", false, true), CharSlice(body, 150, 50 + 6 + 50));
}

// A Windows code page 1252 system: files in that code page are searched byte by byte.
TEST(TextInFileByteMode, SearchesTheCodePageBytes)
{
    TempTree tree;
    const std::string path = tree.path("cp1252.txt");
    const std::string body = filler(200) + "Ça coûte €5 la tasse" + filler(200);
    const std::string bytes = testing::EncodeWith(body, "windows-1252");
    WriteBytes(path, bytes);
    ASSERT_EQ(DetectTextEncoding(bytes, "cp1252"), "cp1252");

    const std::string text = Utf8UpperCaseOrSame("coûte €5");
    // Positions count bytes; the preview's length still takes the text's length in UTF-8 bytes.
    const std::string expected = testing::CharSlice(body, 153, 50 + text.size() + 50);
    EXPECT_EQ(FindTextInFile(path, text, "cp1252", false, false), expected);
    EXPECT_EQ(FindTextInFile(path, "coûte €5", "cp1252", false, true), expected);
    EXPECT_EQ(FindTextInFile(path, "COÛTE €5", "cp1252", false, true), "");

    // The code page's upper-casing keeps each character's byte: "ß" stays "ß" there, so "SS" does not meet it.
    const std::string sharp = tree.path("sharp.txt");
    WriteBytes(sharp, testing::EncodeWith("Die Straße", "windows-1252"));
    EXPECT_EQ(FindTextInFile(sharp, "STRASSE", "cp1252", false, false), "");
    EXPECT_EQ(FindTextInFile(sharp, "STRAßE", "cp1252", false, false), "Die Straße");
}

TEST(TextInFileByteMode, TextWithCharactersTheCodePageLacksStopsAfterTheFirstBlock)
{
    TempTree tree;
    const std::string path = tree.path("cp1252.txt");
    const std::string bytes = testing::EncodeWith(filler(100) + "Ça coûte" + filler(kBlock), "windows-1252");
    WriteBytes(path, bytes);
    const std::string cyrillic = Utf8UpperCaseOrSame("привет");
    EXPECT_EQ(FindTextInFile(path, cyrillic, "cp1252", false, false), "");

    TTextInFileFinder finder(cyrillic, "cp1252", false, false);
    std::string detected;
    bool stop = false;
    EXPECT_EQ(finder.SearchBlock(std::string_view(bytes).substr(0, kBlock), true, detected, stop).Preview, "");
    EXPECT_EQ(detected, "cp1252");
    EXPECT_TRUE(stop) << "the file cannot hold the text; no further block is read";

    // Converted to UTF-8 (try UTF-8 on), the same file is searched as characters.
    TTextInFileFinder converting(cyrillic, "cp1252", true, false);
    detected.clear();
    EXPECT_EQ(converting.SearchBlock(std::string_view(bytes).substr(0, kBlock), true, detected, stop).Preview, "");
    EXPECT_FALSE(stop);
    const std::string text = Utf8UpperCaseOrSame("coûte");
    EXPECT_EQ(FindTextInFile(path, text, "cp1252", true, false),
        CharSlice(filler(100) + "Ça coûte" + filler(200), 53, 50 + text.size() + 50));
}

TEST(TextInFileByteMode, FirstBlockOfPlainAsciiMakesTheWholeFileUtf8)
{
    // Detection looks at the first block only: its plain ASCII makes the file "utf8", and a later block's code
    // page bytes are then searched as they are, without conversion.
    TempTree tree;
    const std::string path = tree.path("late.txt");
    const std::string tail = testing::EncodeWith("Ça coûte xyzzy", "windows-1252");
    WriteBytes(path, filler(kBlock + 1000) + tail + filler(100));
    EXPECT_EQ(FindTextInFile(path, Utf8UpperCaseOrSame("coûte"), "cp1252", false, false), "");
    const std::string preview = FindTextInFile(path, "XYZZY", "cp1252", false, false);
    EXPECT_NE(preview.find(tail), std::string::npos) << "the raw code page bytes are the preview";
}

TEST(TextInFileUtf8, FirstBlockEndingInsideACharacterStaysUtf8)
{
    // A block is cut at a fixed size; when that cuts a character in two, the file is still UTF-8 and a text of
    // that script is found further on.
    TempTree tree;
    const std::string path = tree.path("cut.txt");
    const std::string head = filler(kBlock - 1) + "ж"; // the last byte of the block is the first of "ж"
    const std::string body = head + filler(1000) + "Привет, мир" + filler(100);
    WriteBytes(path, body);
    ASSERT_EQ(static_cast<unsigned char>(body[kBlock - 1]), 0xD0);
    const std::string text = Utf8UpperCaseOrSame("привет");
    const std::string preview = FindTextInFile(path, text, "utf8", false, false);
    EXPECT_EQ(preview, filler(1000).substr(950) + "Привет, мир" + filler(51));
    // A block that is the whole file and ends inside a character is not UTF-8.
    EXPECT_EQ(DetectTextEncoding(std::string_view(body).substr(0, kBlock), "utf8", false), "ISO-8859-1");
}

TEST(TextInFileEncodingTag, UnknownAndLongNamesKeepTheBlockAsItIs)
{
    TempTree tree;
    const std::string longName(10000, 'x');
    for (const std::string& name : { std::string("nonsense"), longName, std::string("cp1251") }) {
        SCOPED_TRACE(name.substr(0, 20));
        const std::string path = tree.path("tagged.txt");
        const std::string header = "{%encoding " + name + "}\n";
        WriteBytes(path, header + filler(100) + "findme" + filler(100));
        const std::string preview = FindTextInFile(path, "FINDME", "utf8", false, false);
        // cp1251 maps ASCII to itself, so the preview is the same in all three cases.
        EXPECT_EQ(preview, CharSlice(header + filler(100) + "findme" + filler(100), header.size() + 50, 50 + 6 + 50));
    }
}

} // namespace
} // namespace kelvane
