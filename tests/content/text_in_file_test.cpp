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

#include "child_process.h"
#include "content/text_encoding.h"
#include "content/upper_case.h"
#include "encoded_text.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::CharCount;
using testing::CharSlice;
using testing::TempTree;
using testing::WriteBytes;

constexpr std::size_t kBlock = kTextBlockSize;

/// Filler text without any letter of the sample words: lower-case ASCII letters, digits and blanks.
std::string filler(std::size_t count)
{
    static const std::string_view pattern = "the quick brown fox 0123456789 jumps over the lazy dog ";
    std::string text;
    text.reserve(count);
    while (text.size() < count)
        text.append(pattern.substr(0, std::min(pattern.size(), count - text.size())));
    return text;
}

std::string searchFor(std::string_view word, bool caseSensitive)
{
    return caseSensitive ? std::string(word) : Utf8UpperCaseOrSame(word);
}

// How a file of one encoding is written and searched in character mode.
struct Encoding {
    const char* detected;  // the name detection gives for the file's first block
    const char* icuName;   // how the test writes it; null for UTF-8, "UTF-16LE" / "UTF-16BE" for UTF-16
    const char* system;    // the system encoding of the search
    bool tryUtf8;
    std::string_view bom;  // bytes before the text; a mark counts as one character of the text
    const char* word;      // what is searched for: non-ASCII, more than 8 bytes in the file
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
        EXPECT_EQ(DetectTextEncoding(std::string_view(file.bytes).substr(0, kBlock), e.system, file.bytes.size() > kBlock),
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
    const std::string expected = filler(fillerForOffset(e, kBlock - wordBytes)).substr(fillerForOffset(e, kBlock - wordBytes) - 50) + e.word;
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
    EXPECT_EQ(FindTextInFile(path, "STRASSE", "utf8", false, false), "\xEF\xBB\xBF" "abc Straße");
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
        { "utf16.txt", "\xFF\xFE" + testing::EncodeUtf16("Die Straße", false), "utf8", "\xEF\xBB\xBF" "Die Straße" },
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

TEST(TextInFileTexts, EmptyTooLongAndExactlyOneBlock)
{
    TempTree tree;
    const std::string path = tree.path("a.txt");
    WriteBytes(path, "some text");
    EXPECT_EQ(FindTextInFile(path, "", "utf8", false, true), "");

    const std::string block(kBlock, 'q');
    const std::string blockFile = tree.path("block.txt");
    WriteBytes(blockFile, block);
    // A text of exactly one block is found in a file that is that block.
    EXPECT_EQ(FindTextInFile(blockFile, block, "utf8", false, true), block);
    // One byte more can never be found.
    WriteBytes(blockFile, block + "q");
    EXPECT_EQ(FindTextInFile(blockFile, block + "q", "utf8", false, true), "");

    // An empty file: no hit, though it was opened.
    const std::string empty = tree.path("empty.txt");
    WriteBytes(empty, "");
    int opened = 0;
    EXPECT_EQ(FindTextInFile(empty, "X", "utf8", false, true, [&] { ++opened; }), "");
    EXPECT_EQ(opened, 1);
}

TEST(TextInFileTexts, FileWithFewerBytesThanTheTextInUtf8CanHoldIt)
{
    // The text's length in UTF-8 bytes says nothing about its length in the file.
    TempTree tree;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        const char* system;
        bool tryUtf8;
        std::string preview;
    };
    const Case cases[] = {
        { "cp1251 bytes", testing::EncodeWith("Привет", "windows-1251"), "ПРИВЕТ", "cp1251", false, "Привет" },
        { "cp1251 converted", testing::EncodeWith("Привет", "windows-1251"), "ПРИВЕТ", "cp1251", true, "Привет" },
        { "shift-jis", testing::EncodeWith("日本語", "windows-932"), "日本語", "utf8", false, "" },
        { "shift-jis tagged", "{%encoding cp932}" + testing::EncodeWith("日本語", "windows-932"), "日本語", "utf8", false,
            "{%encoding cp932}日本語" },
        { "latin-1", testing::EncodeWith("Straße", "ISO-8859-1"), "STRASSE", "utf8", false, "Straße" },
        { "utf-8", "Straße", "STRASSE", "utf8", false, "Straße" },
        { "utf-8, one byte short", "abc", "ABCD", "utf8", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.path("short.txt");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(FindTextInFile(path, c.text, c.system, c.tryUtf8, false), c.preview);
    }
}

TEST(TextInFileTexts, TextOfOneBlockIsFoundInAFileALittleLonger)
{
    TempTree tree;
    const std::string path = tree.path("shifted.txt");
    const std::string text(kBlock, 'z');
    WriteBytes(path, "abc" + text);
    // The blocks for such a text are twice its length (less two bytes): the file is one block.
    EXPECT_EQ(FindTextInFile(path, text, "utf8", false, true), "abc" + text);
}

// Letters and blanks from a fixed seed: a long text taken from it is found in one place only.
std::string generatedText(std::size_t count, unsigned seed)
{
    std::string text(count, ' ');
    std::uint32_t state = seed;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t pick = (state >> 24) % 27;
        c = pick == 26 ? ' ' : static_cast<char>('a' + pick);
    }
    return text;
}

// The longest text over a file of two blocks, wherever it lies: blocks of twice the text's length less two, that
// step by the text's length less one. Stepping by one byte, as blocks of kTextBlockSize bytes would, took minutes.
TEST(TextInFileTexts, TextOfOneBlockOverAFileOfTwoBlocks)
{
    TempTree tree;
    const std::string path = tree.path("two-blocks.txt");
    const std::string file = generatedText(2 * kBlock, 27);
    WriteBytes(path, file);
    const TTextBlockLayout layout = TextBlockLayout(kBlock);
    ASSERT_EQ(layout.Size, 2 * kBlock - 2);
    ASSERT_EQ(layout.Step, kBlock - 1);
    struct Case {
        const char* name;
        std::size_t at; // where the text is taken from the file
        bool changeLastByte; // the text then lies nowhere
        std::size_t blockStart; // of the block it is found in
    };
    const Case cases[] = {
        { "at the start", 0, false, 0 },
        { "over the middle", kBlock / 2 + 7, false, 0 },
        { "across the first block's end", kBlock - 1, false, kBlock - 1 },
        { "at the end", kBlock, false, kBlock - 1 },
        { "nowhere", kBlock, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = file.substr(c.at, kBlock);
        if (c.changeLastByte)
            text.back() = text.back() == 'q' ? 'r' : 'q';
        std::string expected;
        if (!c.changeLastByte) {
            const std::size_t before = std::min<std::size_t>(c.at - c.blockStart, kPreviewContext);
            const std::size_t blockEnd = std::min(c.blockStart + layout.Size, file.size());
            const std::size_t start = c.at - before;
            expected = file.substr(start, std::min(before + kBlock + kPreviewContext, blockEnd - start));
        }
        EXPECT_EQ(FindTextInFile(path, text, "utf8", false, true), expected) << "case-sensitive";
        EXPECT_EQ(FindTextInFile(path, Utf8UpperCaseOrSame(text), "utf8", false, false), expected)
            << "case-insensitive";
    }
}

TEST(TextInFileTexts, InvalidUtf8TextIsComparedByteForByte)
{
    TempTree tree;
    const std::string text = "ab\xFF\xFE" "cd";
    // A file under a tag nobody knows is searched as it is read.
    const std::string tagged = tree.path("tagged.txt");
    WriteBytes(tagged, "{%encoding raw}xx" + text + "yy");
    EXPECT_EQ(FindTextInFile(tagged, text, "utf8", false, true), "{%encoding raw}xx" + text + "yy");
    // A file of Latin-1 bytes is converted first: its bytes are characters then, and "\xFF" is "ÿ".
    const std::string latin = tree.path("latin.txt");
    WriteBytes(latin, "xx" + text + "yy");
    EXPECT_EQ(FindTextInFile(latin, text, "utf8", false, true), "");
    EXPECT_EQ(FindTextInFile(latin, "abÿþcd", "utf8", false, true), "xxabÿþcdyy");
    // In a code page system's byte mode, the invalid text has no form in the code page.
    EXPECT_EQ(FindTextInFile(latin, text, "cp1252", false, true), "");
}

TEST(TextInFileFiles, OnlyNulBytes)
{
    TempTree tree;
    const std::string path = tree.path("zeros.bin");
    WriteBytes(path, std::string(kBlock + 4096, '\0'));
    EXPECT_EQ(FindTextInFile(path, "X", "utf8", false, false), "");
    EXPECT_EQ(FindTextInFile(path, "X", "cp1252", false, false), "");
}

TEST(TextInFileFiles, SparseFileIsReadThroughItsHoles)
{
    TempTree tree;
    const std::string path = tree.path("sparse.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t hitAt = 5 * 1024 * 1024 + 524280; // across a block boundary, deep in the file
    ASSERT_EQ(::pwrite(fd, "sparse hit", 10, hitAt), 10);
    ASSERT_EQ(::ftruncate(fd, hitAt + 4 * 1024 * 1024), 0);
    ::close(fd);
    const std::string preview = FindTextInFile(path, "SPARSE HIT", "utf8", false, false);
    EXPECT_EQ(preview, std::string(50, '\0') + "sparse hit" + std::string(50, '\0'));
    EXPECT_EQ(FindTextInFile(path, "ABSENT", "utf8", false, false), "");
}

// A manual check of a file beyond 2 GiB: run with --gtest_also_run_disabled_tests (it reads 3 GB).
TEST(TextInFileFiles, DISABLED_ThreeGigabyteSparseFile)
{
    TempTree tree;
    const std::string path = tree.path("huge.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t size = 3LL * 1024 * 1024 * 1024;
    ASSERT_EQ(::pwrite(fd, "far away", 8, size - 100), 8);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_NE(FindTextInFile(path, "FAR AWAY", "utf8", false, false).find("far away"), std::string::npos);
    EXPECT_EQ(FindTextInFile(path, "ABSENT", "utf8", false, false), "");
}

TEST(TextInFileFiles, MissingFileAndFoldersGiveNoHitAndAreNotReported)
{
    TempTree tree { testing::FolderItem("folder") };
    int opened = 0;
    const auto count = [&] { ++opened; };
    EXPECT_EQ(FindTextInFile(tree.path("gone.txt"), "X", "utf8", false, false, count), "");
    EXPECT_EQ(FindTextInFile(tree.path("folder"), "X", "utf8", false, false, count), "");
    EXPECT_EQ(opened, 0);
}

TEST(TextInFileFiles, FifosSocketsAndDevicesAreNeverOpened)
{
    TempTree tree { testing::FifoItem("pipe"), testing::SocketItem("socket") };
    // Opening a FIFO for reading would wait for a writer: the child would hang until the watchdog ends it.
    const testing::ChildResult run = testing::RunInChild(
        [&] {
            int opened = 0;
            const auto count = [&] { ++opened; };
            for (const std::string& path : { tree.path("pipe"), tree.path("socket"), std::string("/dev/null"),
                     std::string("/dev/zero"), std::string("/dev/tty") }) {
                if (!FindTextInFile(path, "X", "utf8", false, false, count).empty())
                    return 2;
            }
            return opened == 0 ? 0 : 3;
        },
        20);
    EXPECT_EQ(run.signal, 0) << "the search hung on a special file";
    EXPECT_EQ(run.exitCode, 0);
}

TEST(TextInFileFiles, UnreadableFileGivesNoHit)
{
    TempTree tree { testing::WithMode(testing::ContentItem("secret.txt", "the secret word"), 0000) };
    const std::string path = tree.path("secret.txt");
    const testing::ChildResult run = testing::RunInChild([&] {
        if (!testing::DropPrivileges())
            return 4;
        int opened = 0;
        const std::string preview = FindTextInFile(path, "SECRET", "utf8", false, false, [&] { ++opened; });
        return preview.empty() && opened == 0 ? 0 : 1;
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A file taken from an open folder and its name: a link in that name is read through only when the caller says the
// entry is one (the walk listed it so); otherwise it gives no hit, as does a special file behind a link.
TEST(TextInFileFiles, FromAFolderHandleALinkIsFollowedOnlyWhenAsked)
{
    TempTree tree { testing::ContentItem("plain.txt", "a word here"), testing::LinkItem("link.txt", "plain.txt"),
        testing::LinkItem("far.txt", "../elsewhere.txt"), testing::LinkItem("null.txt", "/dev/null"),
        testing::FolderItem("folder") };
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TTextInFileFinder finder("WORD", "utf8", false, false);
    struct Case {
        const char* name;
        bool followLink;
        const char* preview;
    };
    const Case cases[] = {
        { "plain.txt", false, "a word here" },
        { "plain.txt", true, "a word here" },
        { "link.txt", true, "a word here" },
        { "link.txt", false, "" },
        { "far.txt", true, "" },
        { "null.txt", true, "" },
        { "folder", false, "" },
        { "missing.txt", false, "" },
    };
    for (const Case& c : cases) {
        int opened = 0;
        EXPECT_EQ(finder.Find(folder, c.name, c.followLink, [&] { ++opened; }).Preview, c.preview)
            << c.name << (c.followLink ? ", link followed" : "");
        EXPECT_EQ(opened, *c.preview ? 1 : 0) << c.name;
    }
    ::close(folder);
}

// What happens to the file after it was opened, done by the "opened" call that runs before the first read.
TEST(TextInFileFiles, ChangesAfterOpeningLoseNothingThatIsRead)
{
    TempTree tree;
    const std::string path = tree.path("changing.txt");
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* text;
        bool found;
    };
    const std::string body = filler(2 * kBlock) + "early" + filler(kBlock) + "late" + filler(10);
    const Case cases[] = {
        // Removed or made unreadable: the open file is still read to its end.
        { "removed", [&] { ::unlink(path.c_str()); }, "LATE", true },
        { "made unreadable", [&] { ::chmod(path.c_str(), 0); }, "LATE", true },
        // Shortened: what is gone is not found, what stays is.
        { "shrunk, early", [&] { ::truncate(path.c_str(), 2 * kBlock + 100); }, "EARLY", true },
        { "shrunk, late", [&] { ::truncate(path.c_str(), 2 * kBlock + 100); }, "LATE", false },
        // Grown: the blocks go on to the end the file has while it is read.
        { "grown", [&] {
             const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             [[maybe_unused]] const ssize_t wrote = ::write(fd, "appended", 8);
             ::close(fd);
         },
            "APPENDED", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(path.c_str(), 0644);
        WriteBytes(path, body);
        const std::string preview = FindTextInFile(path, c.text, "utf8", false, false, c.change);
        if (c.found)
            EXPECT_NE(Utf8UpperCaseOrSame(preview).find(c.text), std::string::npos) << preview.substr(0, 80);
        else
            EXPECT_EQ(preview, "");
    }
}

// Between the blocks of a file the caller is asked whether to read on: once before each block after the first,
// never for a file of one block, and a "no" ends the file without a hit even when the text lies further on.
TEST(TextInFileFiles, CallerCanGiveUpBetweenBlocks)
{
    const std::string threeBlocks = filler(2 * kBlock + 10) + "needle" + filler(20);
    TempTree tree { testing::ContentItem("three.txt", threeBlocks), testing::ContentItem("one.txt", "a needle") };
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TTextInFileFinder finder("needle", "utf8", false, true);
    struct Case {
        const char* name;
        int answerNoAtCall; // 0: always read on
        bool found;
        int calls;
    };
    const Case cases[] = {
        { "three.txt", 0, true, 2 },
        { "three.txt", 2, false, 2 },
        { "three.txt", 1, false, 1 },
        { "one.txt", 1, true, 0 },
    };
    for (const Case& c : cases) {
        int calls = 0;
        const std::string preview
            = finder.Find(folder, c.name, false, {}, [&] { return ++calls != c.answerNoAtCall; }).Preview;
        EXPECT_EQ(!preview.empty(), c.found) << c.name << ", no at call " << c.answerNoAtCall;
        EXPECT_EQ(preview.find("needle") != std::string::npos, c.found) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name << ", no at call " << c.answerNoAtCall;
    }
    ::close(folder);
}

} // namespace
} // namespace kelvane
