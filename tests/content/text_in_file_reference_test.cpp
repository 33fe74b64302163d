// The search takes shortcuts (it finds the text in a block's own bytes where it can, and builds the upper-cased
// copy only where a character's upper case could bring in bytes of the text). Here a plain version of the block
// loop, that always converts, always upper-cases the whole block with ICU and uses std::string::find, is compared
// with it on many generated files.
#include "content/text_in_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/code_page_table.h"
#include "content/text_encoding.h"
#include "content/upper_case.h"
#include "encoded_text.h"
#include "temp_tree.h"
#include "utf8_reference.h"

namespace kelvane {
namespace {

// The reference cuts files at the same size as the search, and the second test places its hits
// around multiples of it. With another size the two could settle on different encodings and cut
// previews at different ends.
constexpr std::size_t kBlock = kTextBlockSize;

bool isAscii(std::string_view text)
{
    // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string referenceFind(
    const std::string& file, const std::string& text, const std::string& system, bool tryUtf8, bool caseSensitive)
{
    const std::size_t length = text.size();
    if (text.empty() || file.empty() || length > kBlock)
        return {};
    // Blocks of kBlock bytes that overlap by the text's length less one, or for a text longer than half a block,
    // blocks of twice its length less two, so that they still step by half a block at least.
    const std::size_t overlap = length - 1;
    const std::size_t blockSize = std::max(kBlock, 2 * overlap);
    const std::size_t step = blockSize - overlap;
    std::string detected;
    for (std::size_t offset = 0; offset < file.size(); offset += step) {
        const std::string block = file.substr(offset, blockSize);
        if (detected.empty())
            detected = DetectTextEncoding(block.substr(0, kBlock), system, offset + kBlock < file.size());
        std::string blockText = block;
        if (detected != "utf8" && detected != "utf8bom" && (detected != system || tryUtf8))
            blockText = ConvertToUtf8(block, detected);
        if (!tryUtf8 && detected == system && NeedsWideApiFor(text, system))
            return {};
        if (detected != system || tryUtf8 || system == "utf8") {
            const std::string haystack = caseSensitive ? blockText : testing::ReferenceUpper(blockText);
            const std::size_t at = haystack.find(text);
            if (at == std::string::npos)
                continue;
            const std::size_t position = testing::ReferenceCharacterCount(haystack.substr(0, at)) + 1;
            const std::size_t before = std::min<std::size_t>(position - 1, 50);
            const std::size_t start = testing::ReferenceOffset(blockText, position - before - 1);
            const std::size_t end
                = start + testing::ReferenceOffset(std::string_view(blockText).substr(start), before + length + 50);
            const std::string preview = blockText.substr(start, end - start);
            return preview.empty() ? " " : preview;
        }
        const CodePageTable* table = CodePageTable::ForSystemEncoding(system);
        std::string needle = text;
        if (!isAscii(text) && (table == nullptr || !table->FromUtf8(text, needle)))
            return {};
        std::string haystack = block;
        if (!caseSensitive) {
            if (table != nullptr) {
                table->UpperCaseInPlace(haystack.data(), haystack.size());
            } else {
                AsciiUpperCaseInPlace(haystack);
            }
        }
        const std::size_t at = haystack.find(needle);
        if (at == std::string::npos)
            continue;
        const std::size_t before = std::min<std::size_t>(at, 50);
        const std::size_t start = at - before;
        const std::string bytes = block.substr(start, std::min(before + length + 50, block.size() - start));
        std::string preview;
        if (table != nullptr)
            table->AppendUtf8(bytes, preview);
        else
            preview = bytes;
        return preview.empty() ? " " : preview;
    }
    return {};
}

// Pieces that upper-case in interesting ways: into several characters, into ASCII, into other lengths.
// "\xE2\x84\xAA" is the Kelvin sign, which is already upper case.
const std::vector<std::string> kPieces = { "a", "b", "s", "S", "ss", "SS", "ß", "ẞ", "i", "I", "ı", "İ", "ﬁ", "ﬀ", "ﬃ",
    "ŉ", "ſ", "ǰ", "ẖ", "k", "K", "\xE2\x84\xAA", "é", "É", "ÿ", "Ÿ", "µ", "ΐ", "Σ", "σ", "ς", "ж", "Ж", "日", "😀", "𐐨",
    " ", "\n", "\t", std::string(1, '\0'), "x", "y", "copy", "right", "straße", "STRASSE", "fi", "FI", "n", "N", "ʼN" };
// Each of these is invalid UTF-8 by itself: a byte that no character uses, a lead byte alone, a
// stray continuation byte, a character cut short, a surrogate, and a value beyond U+10FFFF.
const std::vector<std::string> kBadPieces = { "\xFF", "\xC3", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80" };
// The first 14 entries are ASCII and must stay in front, because shiftJis() draws its single bytes
// from them by index.
const std::string kLatinBytes = "asSiIkKnNfFtT \xDF\xFD\xFF\xB5\xE9\xC9\x8A\x9A\x9F\xAA\xBA";

// All random choices come from one seeded engine, so a failing case comes back on the next run.
// Adding or removing a draw changes every file generated after it.
class Generator {
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    {
    }

    // n must be at least 1: for 0 the upper bound wraps round to the largest size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    std::string validText(std::size_t pieces)
    {
        std::string text;
        for (std::size_t k = 0; k < pieces; ++k)
            text += kPieces[below(kPieces.size())];
        return text;
    }

    std::string latinBytes(std::size_t count)
    {
        std::string bytes;
        for (std::size_t k = 0; k < count; ++k)
            bytes.push_back(chance(0.8) ? kLatinBytes[below(kLatinBytes.size())] : static_cast<char>(below(256)));
        return bytes;
    }

    std::string shiftJis(std::size_t count)
    {
        // Several second bytes are ASCII, such as 0x61 'a' and 0x41 'A'. Upper-casing must leave
        // them alone, as they are not letters of their own.
        static const std::string_view pairs[]
            = { "\x93\xFA", "\x96\x7B", "\x82\x81", "\x82\x60", "\x83\x61", "\x82\x9F", "\x83\x41", "\x8E\x96" };
        std::string bytes;
        for (std::size_t k = 0; k < count; ++k) {
            if (chance(0.5))
                bytes += pairs[below(std::size(pairs))];
            else
                bytes.push_back(kLatinBytes[below(14)]);
        }
        if (chance(0.3))
            bytes.push_back('\x93'); // a lead byte at the very end
        return bytes;
    }

    std::mt19937& engine() { return m_random; }

private:
    std::mt19937 m_random;
};

struct GeneratedFile {
    std::string bytes;
    // Used only in the failure message.
    std::string kind;
};

GeneratedFile generateFile(Generator& g)
{
    const std::size_t pieces = 1 + g.below(300);
    switch (g.below(9)) {
    case 0:
        return { g.validText(pieces), "utf8" };
    case 1: {
        std::string text = g.validText(pieces);
        // The position is a byte offset, from 0 to the very end, so the piece may also split a
        // character.
        text.insert(g.below(text.size() + 1), kBadPieces[g.below(kBadPieces.size())]);
        return { text, "broken utf8" };
    }
    case 2:
        return { g.latinBytes(pieces * 2), "latin bytes" };
    case 3:
        // The extra byte leaves half a code unit at the end of the file.
        return { "\xFF\xFE" + testing::EncodeUtf16(g.validText(pieces), false) + (g.chance(0.3) ? "x" : ""), "ucs2le" };
    case 4:
        return { "\xFE\xFF" + testing::EncodeUtf16(g.validText(pieces), true), "ucs2be" };
    case 5:
        return { "\xEF\xBB\xBF" + g.validText(pieces), "utf8bom" };
    case 6:
        return { "{%encoding cp1254}" + g.latinBytes(pieces * 2), "tagged cp1254" };
    case 7:
        return { g.shiftJis(pieces), "shift-jis" };
    default:
        return { "{%encoding whatever}" + g.latinBytes(pieces), "tagged unknown" };
    }
}

std::string printable(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes.substr(0, 400)) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal \x41 in a file cannot be mistaken
        // for an escaped byte.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

TEST(TextInFileAgainstReference, GeneratedSmallFiles)
{
    testing::TempTree tree;
    const std::string path = tree.path("generated.bin");
    Generator g(20240611);
    const char* systems[] = { "utf8", "cp1252", "cp1254", "cp1251", "cp932" };
    int failures = 0;
    int hits = 0;
    constexpr int kCases = 4000;
    // Stops after five mismatches, to keep the output readable.
    for (int n = 0; n < kCases && failures < 5; ++n) {
        const GeneratedFile file = generateFile(g);
        const std::string system = systems[g.below(std::size(systems))];
        const bool tryUtf8 = g.chance(0.3);
        bool caseSensitive = g.chance(0.3);

        // Mostly a piece of what the file holds, so that there is something to find.
        std::string text;
        if (g.chance(0.7)) {
            const std::string detected = DetectTextEncoding(file.bytes, system);
            const std::string decoded = ConvertToUtf8(file.bytes, detected);
            if (!decoded.empty()) {
                const std::size_t from = g.below(decoded.size());
                // Cuts 1 to 24 bytes, never past the end: with 2 bytes left the length is 1 or 2.
                // The cut ignores character borders, so the text may begin or end inside a
                // character.
                text = decoded.substr(from, 1 + g.below(std::min<std::size_t>(24, decoded.size() - from)));
            }
        }
        if (text.empty())
            text = g.validText(1 + g.below(4));
        if (!caseSensitive) {
            // As the callers do: a text that cannot be upper-cased is searched case-sensitively, as typed.
            std::string upper;
            if (Utf8UpperCase(text, upper))
                text = upper;
            else
                caseSensitive = true;
        }

        testing::WriteBytes(path, file.bytes);
        const std::string expected = referenceFind(file.bytes, text, system, tryUtf8, caseSensitive);
        const std::string actual = FindTextInFile(path, text, system, tryUtf8, caseSensitive);
        hits += expected.empty() ? 0 : 1;
        if (actual != expected) {
            ++failures;
            ADD_FAILURE() << "case " << n << " (" << file.kind << ", system " << system
                          << (tryUtf8 ? ", try UTF-8" : "") << (caseSensitive ? ", case-sensitive" : "")
                          << ")\n  text:     " << printable(text) << "\n  file:     " << printable(file.bytes)
                          << "\n  expected: " << printable(expected) << "\n  actual:   " << printable(actual);
        }
    }
    // The comparison means something only when both hits and misses occur often.
    EXPECT_GT(hits, kCases / 4);
    // For 4000 cases the hits must lie between 1000 and 3600, both excluded. A run that stopped
    // early has counted fewer and may fail the lower bound as well.
    EXPECT_LT(hits, kCases * 9 / 10);
}

TEST(TextInFileAgainstReference, GeneratedFilesOfSeveralBlocks)
{
    testing::TempTree tree;
    const std::string path = tree.path("large.bin");
    Generator g(7);
    struct Shape {
        const char* kind;
        const char* system;
        bool caseSensitive;
        bool tryUtf8;
    };
    // Latin bytes on cp1252 without tryUtf8 are meant for the byte search; the other shapes go
    // through UTF-8 text.
    const Shape shapes[] = {
        { "utf8", "utf8", false, false },
        { "latin bytes", "utf8", false, false },
        { "latin bytes", "cp1252", false, false },
        { "latin bytes", "cp1252", true, true },
        { "ucs2le", "utf8", false, false },
        { "utf8", "cp1251", true, false },
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.kind) + " on " + shape.system);
        // The word ends shortly before a block's end, crosses it, or lies near the end of the
        // second block. At kBlock - 5 the UTF-8 word leaves "Stra" and the first byte of ß in the
        // first block.
        for (const std::size_t hitAt : { kBlock - 30, kBlock - 5, 2 * kBlock - 40 }) {
            const bool latin = shape.kind == std::string("latin bytes");
            // The e is written \x65 because a plain e would be read as another digit of \xDF.
            const std::string word = latin ? std::string("stra\xDF\x65-IsIs") : std::string("Straße-İsıs");
            std::string bytes;
            if (shape.kind == std::string("ucs2le")) {
                bytes = "\xFF\xFE" + testing::EncodeUtf16(g.validText(hitAt / 6), false);
                // Brings the word to the wanted offset, rounded down to an even one so that its
                // code units stay aligned.
                bytes.resize(hitAt & ~std::size_t { 1 }, 'a');
                bytes += testing::EncodeUtf16(word + g.validText(100), false);
            } else if (latin) {
                bytes = g.latinBytes(hitAt) + word + g.latinBytes(kBlock);
            } else {
                // The filler q matches none of the searched texts, so the first hit cannot come
                // before the word.
                bytes = std::string(hitAt, 'q') + word + g.validText(100000);
            }
            const std::string wordText = latin ? ConvertToUtf8(word, "iso88591") : word;
            for (const std::string& text : { shape.caseSensitive ? wordText : Utf8UpperCaseOrSame(wordText),
                     std::string("SS"), std::string("I") }) {
                testing::WriteBytes(path, bytes);
                EXPECT_EQ(FindTextInFile(path, text, shape.system, shape.tryUtf8, shape.caseSensitive),
                    referenceFind(bytes, text, shape.system, shape.tryUtf8, shape.caseSensitive))
                    << "hit at " << hitAt << ", text " << printable(text);
            }
        }
    }
}

// Texts longer than half a block, which the blocks grow for, in files of several blocks: the text across the first
// block's end, at the file's end, and a text the file does not hold.
TEST(TextInFileAgainstReference, LongTextsInFilesOfSeveralBlocks)
{
    testing::TempTree tree;
    const std::string path = tree.path("long.bin");
    Generator g(31);
    struct Shape {
        const char* kind;
        const char* system;
        bool caseSensitive;
        bool tryUtf8;
    };
    const Shape shapes[] = {
        { "utf8", "utf8", false, false },
        // Byte mode upper-cases byte by byte: a text upper-cased whole ("ß" as "SS") is another text there.
        { "latin bytes", "cp1252", true, false },
        { "latin bytes", "utf8", false, false },
        { "ucs2le", "utf8", true, false },
    };
    for (const Shape& shape : shapes) {
        const bool latin = shape.kind == std::string("latin bytes");
        const bool wide = shape.kind == std::string("ucs2le");
        for (const std::size_t length : { kBlock / 2 + 2, kBlock - 1000 }) {
            // The text in the file's own bytes, and what is searched for (UTF-8, at most one block).
            std::string textBytes;
            std::string text;
            // Each byte's text, converted once: a text of half a megabyte is built one byte at a time.
            std::array<std::optional<std::string>, 256> latinText;
            while (true) {
                const std::string piece = latin ? g.latinBytes(1) : g.validText(1);
                // Latin bytes are the system's code page, or ISO-8859-1 on a UTF-8 system.
                std::string pieceText = piece;
                if (latin) {
                    std::optional<std::string>& known = latinText[static_cast<std::uint8_t>(piece[0])];
                    if (!known)
                        known = ConvertToUtf8(piece, shape.system == std::string("utf8") ? "iso88591" : shape.system);
                    pieceText = *known;
                }
                if (pieceText == "\xEF\xBF\xBD")
                    continue; // a byte the code page leaves out
                if (text.size() + pieceText.size() > length)
                    break;
                textBytes += wide ? testing::EncodeUtf16(piece, false) : piece;
                text += pieceText;
            }
            const std::string searched = shape.caseSensitive ? text : Utf8UpperCaseOrSame(text);
            if (searched.size() > kBlock)
                continue;
            const std::size_t blockSize = std::max(kBlock, 2 * (text.size() - 1));
            const auto filler = [&](std::size_t bytes) {
                std::string out = latin ? g.latinBytes(bytes) : wide ? testing::EncodeUtf16(g.validText(bytes / 4), false)
                                                                    : g.validText(bytes / 3);
                out.resize(std::min(out.size(), bytes));
                if (wide)
                    out.resize(out.size() & ~std::size_t { 1 });
                return out;
            };
            const std::string head = wide ? "\xFF\xFE" : "";
            for (const std::size_t hitAt : { blockSize - textBytes.size() / 2, 2 * kBlock }) {
                std::string bytes = head + filler(hitAt - head.size());
                bytes += textBytes;
                const bool atEnd = hitAt == 2 * kBlock;
                if (!atEnd)
                    bytes += filler(kBlock);
                testing::WriteBytes(path, bytes);
                const std::string expected
                    = referenceFind(bytes, searched, shape.system, shape.tryUtf8, shape.caseSensitive);
                if (!wide) {
                    // A UTF-16 text may lie where a block decodes misaligned; the others are there to be found.
                    EXPECT_FALSE(expected.empty()) << shape.kind << " on " << shape.system << ", not found";
                }
                EXPECT_EQ(FindTextInFile(path, searched, shape.system, shape.tryUtf8, shape.caseSensitive), expected)
                    << shape.kind << " on " << shape.system << ", " << searched.size() << " bytes at " << hitAt;
                // One character changed in the middle: nowhere in the file.
                std::string absent = searched;
                absent[absent.size() / 2] = absent[absent.size() / 2] == '\x01' ? '\x02' : '\x01';
                EXPECT_EQ(FindTextInFile(path, absent, shape.system, shape.tryUtf8, shape.caseSensitive), "")
                    << shape.kind << " on " << shape.system << ", absent";
            }
        }
    }
}

// A block that is not UTF-8 is searched as its first part comes in: a hit whose preview lies well inside that part
// ends the file there. Hits, their previews and their letter cases around the end of that part, in the first and in
// a later block, in each mode that searches the bytes as read, against the reference.
TEST(TextInFileAgainstReference, HitsAroundTheEndOfTheFirstPartRead)
{
    testing::TempTree tree;
    const std::string path = tree.path("part.bin");
    Generator g(4711);
    struct Shape {
        const char* system;
        bool caseSensitive;
        bool tryUtf8;
    };
    // ISO-8859-1 on a UTF-8 system, the system's single-byte code page, it converted, a double-byte code page.
    const Shape shapes[] = {
        { "utf8", false, false },
        { "utf8", true, false },
        { "cp1252", false, false },
        { "cp1252", false, true },
        { "cp932", false, false },
        { "cp932", true, false },
    };
    const std::size_t part = kTextFirstReadSize;
    const std::size_t step = kBlock - 10; // the blocks' step for a text of 11 bytes
    for (const Shape& shape : shapes) {
        const bool doubleByte = shape.system == std::string("cp932");
        for (const std::size_t blockStart : { std::size_t { 0 }, step }) {
            for (const std::size_t hitAt : { std::size_t { 60 }, part - 200, part - 90, part - 70, part - 60, part - 20,
                     part - 5, part + 3, part + 500 }) {
                // Bytes that are not UTF-8 from the start, "ß" (upper case "SS") and other letters before the hit.
                std::string bytes = doubleByte ? "\x93\xFA" + g.shiftJis(blockStart + hitAt)
                                               : "\xFF" + g.latinBytes(blockStart + hitAt);
                bytes.resize(blockStart + hitAt);
                const std::string word = "stra\xDF"
                                         "e-IsIs"; // 11 bytes
                bytes += word + (doubleByte ? g.shiftJis(kBlock) : g.latinBytes(kBlock));
                const std::string wordText = ConvertToUtf8(word, doubleByte ? "cp932" : "iso88591");
                for (const std::string& text : { shape.caseSensitive ? wordText : Utf8UpperCaseOrSame(wordText),
                         std::string("IS"), std::string("SS"), std::string("KELVANE-ABSENT") }) {
                    testing::WriteBytes(path, bytes);
                    EXPECT_EQ(FindTextInFile(path, text, shape.system, shape.tryUtf8, shape.caseSensitive),
                        referenceFind(bytes, text, shape.system, shape.tryUtf8, shape.caseSensitive))
                        << shape.system << (shape.caseSensitive ? " case-sensitive" : "")
                        << (shape.tryUtf8 ? " try UTF-8" : "") << ", block at " << blockStart << ", hit at " << hitAt
                        << ", text " << printable(text);
                }
            }
        }
    }
}

// A first part that is valid UTF-8 says nothing of the block: a byte further on that is not makes the whole block
// ISO-8859-1 on a UTF-8 system, and the preview of a hit in the first part shows "é" as two characters.
TEST(TextInFileAgainstReference, AFirstPartInUtf8LeavesTheEncodingToTheWholeBlock)
{
    testing::TempTree tree;
    const std::string path = tree.path("mixed.txt");
    for (const bool invalidLater : { false, true }) {
        std::string bytes = std::string(1000, 'a') + "caf\xC3\xA9 needle " + std::string(kTextFirstReadSize, 'b');
        bytes += invalidLater ? "\xFF" : "c";
        bytes += std::string(kTextFirstReadSize, 'd');
        testing::WriteBytes(path, bytes);
        const std::string expected = referenceFind(bytes, "NEEDLE", "utf8", false, false);
        EXPECT_EQ(FindTextInFile(path, "NEEDLE", "utf8", false, false), expected);
        EXPECT_NE(expected.find(invalidLater ? "caf\xC3\x83\xC2\xA9" : "caf\xC3\xA9"), std::string::npos) << expected;
    }
}

} // namespace
} // namespace kelvane
