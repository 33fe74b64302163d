// The texts the search in one file looks for: empty, too long, exactly one block, longer than the file, and not
// UTF-8.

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

#include "content/upper_case.h"
#include "encoded_text.h"
#include "filler_text.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::WriteBytes;

using namespace text_in_file_test;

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
        { "shift-jis tagged", "{%encoding cp932}" + testing::EncodeWith("日本語", "windows-932"), "日本語", "utf8",
            false, "{%encoding cp932}日本語" },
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
    const std::string text = "ab\xFF\xFE"
                             "cd";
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

} // namespace
} // namespace kelvane
