// The texts every match must hold, looked for before a pattern runs, change no answer: the matcher with them gives
// what the pattern alone gives, on texts in memory and on files of every encoding read from disk.
#include "content/regex_literals.h"
#include "content/regex_matcher.h"
#include "content/text_encoding.h"
#include "content/text_in_file.h"
#include "content/whole_text_matcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoded_text.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

const char* const kPatterns[] = {
    "invoice",
    "invoice|receipt|refund",
    "[Cc]opyright \\(C\\) [0-9]{4}",
    "colou?r",
    "(ab)+c",
    "^foo$",
    "foo\\b",
    "\\bfoo",
    "(?<=x)foo",
    "foo(?=bar)",
    "desk",
    "lamps?",
    "DESK LAMP",
    "caf\xC3\xA9",
    "stra\xC3\x9F"
    "e",
    "(?i)ab(?-i)cd",
    "a(?i)bc|de",
    "[0-9]+ orders",
    "\\w+@\\w+",
    "foo|\\d+",
    "(a+)+$",
    "order\\s+\\d{6}",
    "foobar|fooqux",
    "x{3}",
    "\\x{212A}",
    "[ks]",
    "\\Qa+b\\E+c",
    "struct x {",
    ".",
    "",
    "^$",
    "\\n\\n",
    "\\x{e9}|e\\b",
    "[0-9]{3}-[0-9]{4}",
    "(?i)[a-c]{2}[0-9]-",
    "([0-9]-){2}x",
    "[0-9]{2,}-[ab]{2}",
    "(12|ab)[0-9]{3}",
};

std::vector<std::string> texts()
{
    std::vector<std::string> all = {
        "Copyright (C) 2024 Foo and copyright (C) 1999",
        "copyright (c) 2024, COPYRIGHT (C) 2024",
        std::string("\0\xFF\x7F ELF\0\0 Copyright (C) 1987 \x80\x81", 30),
        "an INVOICE, a Receipt and a refund; invoicing",
        "des\xE2\x84\xAA lamp\xC5\xBF and DESK LAMPS",
        "STRA\xE1\xBA\x9E"
        "E stra\xC3\x9F"
        "e STRASSE caf\xC3\x89 caf\xC3\xA9 cafe",
        "xfoo foobar foo\nfoo\n\norder \n123456 order 12345",
        "aaaaaaaaaaaaaaaa-abba\nbor 2026 a-baa\x80"
        "aaa",
        "\x80"
        "foo \xC3"
        "foo abcd aBcd ABcd abCD de DE dE",
        "a+bbbc a+c ababc abc struct x { xxx name@host colour",
        "call 555-1234 or 55-12345, 5551234, 555-123",
        "ab1- Cb9- cC0-; 1-2-x 1-2x 123-ab 12-ab 1-ab ab123 12 345",
        std::string("\0\xFF 555-123\0"
                    "4 \xE9"
                    "123-4567\x80",
            23),
        "",
        "\n",
    };
    // Hits far from the start, past the first windows of the search for several texts at once.
    std::string filler;
    while (filler.size() < 200'000)
        filler += "lorem ipsum dolor sit amet ";
    all.push_back(filler + "fooqux refund Copyright (C) 2000");
    // Prefixes at every few bytes that fail, before one that holds.
    std::string dense;
    for (int k = 0; k < 20'000; ++k)
        dense += "foo ";
    all.push_back(dense + "foobar");
    return all;
}

struct Setting {
    bool caseSensitive;
    bool wholeWords;
    RegexEngine engine;
};

TEST(RegexPrefilter, AnswersAreThoseOfThePatternAlone)
{
    const std::vector<std::string> subjects = texts();
    for (const char* pattern : kPatterns) {
        for (const Setting setting : { Setting { true, false, RegexEngine::Jit }, Setting { false, false, RegexEngine::Jit },
                 Setting { true, true, RegexEngine::Jit }, Setting { false, true, RegexEngine::Interpreter },
                 Setting { true, false, RegexEngine::Interpreter } }) {
            std::optional<TRegexMatcher> with = TRegexMatcher::Compile(
                pattern, setting.caseSensitive, setting.wholeWords, nullptr, setting.engine, RegexPrefilter::On);
            std::optional<TRegexMatcher> without = TRegexMatcher::Compile(
                pattern, setting.caseSensitive, setting.wholeWords, nullptr, setting.engine, RegexPrefilter::Off);
            ASSERT_TRUE(with && without) << pattern;
            for (const std::string& text : subjects) {
                for (const std::size_t start : { std::size_t { 0 }, std::size_t { 5 }, text.size() / 2 }) {
                    const RegexMatch expected = without->Match(text, start);
                    const RegexMatch found = with->Match(text, start);
                    const std::string where = std::string("pattern '") + pattern + "' case "
                        + (setting.caseSensitive ? "kept" : "ignored") + (setting.wholeWords ? " whole words" : "")
                        + " start " + std::to_string(start) + " text '" + text.substr(0, 60) + "'";
                    EXPECT_EQ(found.Outcome, expected.Outcome) << where;
                    EXPECT_EQ(found.Offset, expected.Offset) << where;
                    EXPECT_EQ(found.Length, expected.Length) << where;
                }
            }
        }
    }
}

struct StretchCase {
    const char* pattern;
    bool wholeWords;
    RegexEngine engine;
    std::string text;
    // The stretch is the text's first `cut` bytes.
    std::size_t cut;
};

// A stretch of the text tried at the place of the whole text's first hit never rules that place out, and a hit it
// reports is the whole text's: a stretch cut inside a character, and bytes that are not UTF-8 right after a hit
// (the interpreter matches the valid runs of such a text one at a time).
TEST(RegexPrefilter, AStretchNeverRulesOutThePlaceOfTheWholeTextsHit)
{
    const std::vector<StretchCase> cases = {
        { "caf\xC3\xA9", false, RegexEngine::Jit, "caf Z2\xA9 caf\xC3\xA9", 12 },
        { "\xC3\xA9", false, RegexEngine::Interpreter, "caf Z2\xA9 \xC3\xA9", 9 },
        { "b", true, RegexEngine::Interpreter, "a b\xFF c d e f", 12 },
        { "(?i)b", true, RegexEngine::Interpreter, "; B\xFF C DSG0[6", 14 },
        { "\xC3\xA9", true, RegexEngine::Interpreter, "\xA9\xC3\xA9\xFF\xF2 x y", 9 },
        { "\xC3\xA9", true, RegexEngine::Jit, "\xA9\xC3\xA9\xFF\xF2 x y", 9 },
    };
    for (const StretchCase& c : cases) {
        std::optional<TRegexMatcher> matcher
            = TRegexMatcher::Compile(c.pattern, true, c.wholeWords, nullptr, c.engine, RegexPrefilter::On);
        ASSERT_TRUE(matcher) << c.pattern;
        ASSERT_NE(matcher->PrefixesIn(RegexByteForm::Utf8), nullptr) << c.pattern;
        const RegexMatch first = matcher->Match(c.text);
        ASSERT_EQ(first.Outcome, RegexOutcome::Matched) << c.pattern;
        const RegexMatch inStretch
            = matcher->MatchAtInPart(std::string_view(c.text).substr(0, c.cut), first.Offset, false);
        EXPECT_NE(inStretch.Outcome, RegexOutcome::NotMatched) << c.pattern << " in '" << c.text << "'";
        if (inStretch.Outcome == RegexOutcome::Matched) {
            EXPECT_EQ(inStretch.Offset, first.Offset) << c.pattern;
            EXPECT_EQ(inStretch.Length, first.Length) << c.pattern;
        }
    }
}

std::string foldedAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// What the analysis says of a pattern holds of each hit the pattern alone finds.
TEST(RegexPrefilter, EveryHitBeginsWithAPrefixAndHoldsARequiredText)
{
    const std::vector<std::string> subjects = texts();
    std::size_t checkedHits = 0;
    for (const char* pattern : kPatterns) {
        for (const bool caseSensitive : { true, false }) {
            const TRegexLiterals literals = ExtractRegexLiterals(pattern, caseSensitive);
            std::optional<TRegexMatcher> matcher = TRegexMatcher::Compile(
                pattern, caseSensitive, false, nullptr, RegexEngine::Jit, RegexPrefilter::Off);
            ASSERT_TRUE(matcher);
            const auto seen = [&](const std::string& text) { return literals.FoldAscii ? foldedAscii(text) : text; };
            for (const std::string& text : subjects) {
                // Every hit, not only the first.
                for (std::size_t from = 0; from <= text.size();) {
                    const RegexMatch hit = matcher->Match(text, from);
                    if (hit.Outcome != RegexOutcome::Matched)
                        break;
                    const std::string matched = seen(text.substr(hit.Offset, hit.Length));
                    if (!literals.Prefixes.empty()) {
                        EXPECT_TRUE(std::any_of(literals.Prefixes.begin(), literals.Prefixes.end(),
                            [&](const std::string& p) { return matched.starts_with(seen(p)); }))
                            << pattern << " hit '" << matched << "'";
                    }
                    if (!literals.Required.empty()) {
                        EXPECT_TRUE(std::any_of(literals.Required.begin(), literals.Required.end(),
                            [&](const std::string& r) { return matched.find(seen(r)) != std::string::npos; }))
                            << pattern << " hit '" << matched << "'";
                    }
                    if (!literals.RequiredClasses.empty()) {
                        bool holds = false;
                        const std::size_t length = literals.RequiredClasses.size();
                        for (std::size_t at = 0; at + length <= matched.size() && !holds; ++at) {
                            holds = true;
                            for (std::size_t k = 0; k < length && holds; ++k) {
                                const auto byte = static_cast<unsigned char>(text[hit.Offset + at + k]);
                                holds = byte < 128 && literals.RequiredClasses[k].test(byte);
                            }
                        }
                        EXPECT_TRUE(holds) << pattern << " hit '" << matched << "' lacks its run of classes";
                    }
                    ++checkedHits;
                    from = hit.Offset + std::max<std::size_t>(hit.Length, 1);
                }
            }
        }
    }
    EXPECT_GT(checkedHits, 100u);
}

std::string utf16(std::string_view ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        if (bigEndian)
            out += '\0';
        out += c;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

struct EncodedFile {
    const char* name;
    std::string bytes;
    // The name its text is decoded from, as detection finds it on a UTF-8 system.
    const char* encoding;
};

// Files of every encoding: their bytes are looked at before they are decoded, and a file passed by must be one
// whose decoded text holds no match.
TEST(RegexPrefilter, FilesOfEveryEncodingGiveThePatternsAnswerOnTheirDecodedText)
{
    constexpr std::size_t kBlock = kTextBlockSize;
    std::string binary(std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
    for (int k = 0; k < 2000; ++k)
        binary += std::string("\0\xFF\x10 abc\xE9\x80", 9);
    // A hit on both sides of the first block's end, in a file kept as read until its end.
    std::string straddling = binary + std::string(kBlock - binary.size() - 6, '\x01') + "Copyright (C) 2001\xFF";
    std::string wideStraddling = "\xFF\xFE";
    while (wideStraddling.size() < kBlock - 4)
        wideStraddling += std::string("\x3D\xD8\x00\xDE", 4); // U+1F600 again and again
    wideStraddling += utf16(" Refund 12", false).substr(2);
    std::vector<EncodedFile> files = {
        { "binary.so", binary + "Copyright (C) 2020 x\xFF", "ISO-8859-1" },
        { "binary-none.so", binary + "Copyright (c) 2020 x\xFF", "ISO-8859-1" },
        { "latin1.txt", "caf\xE9 receipt K\xE9lvin desk\xFF", "ISO-8859-1" },
        { "straddling.bin", straddling, "ISO-8859-1" },
        { "utf16le.txt", utf16("an INVOICE and copyright (C) 1999 desk", false), "ucs2le" },
        { "utf16be.txt", utf16("refund: 42 orders", true), "ucs2be" },
        { "wide-straddling.txt", wideStraddling, "ucs2le" },
        { "cp932.txt", "{%encoding cp932}" + testing::EncodeWith("\xE6\x97\xA5 invoice", "ibm-943_P15A-2003"),
            "cp932" },
        // UTF-8 files whose hits are tried in stretches of the text: a prefix that fails many times before one that
        // holds more than a stretch further on, a hit that runs past the end of a stretch, a hit at the very start.
        { "far.txt", std::string(300, 'x') + "receipt" + std::string(3 * kBlock, 'y') + " refund 42 orders \n",
            "utf8" },
        { "long-line.txt", "refund" + std::string(2 * kBlock, '7') + " orders", "utf8" },
        { "long-line.bin", "\xFF refund" + std::string(2 * kBlock, '7') + " orders \xFF", "ISO-8859-1" },
        { "start.txt", "invoice caf\xC3\xA9 desk", "utf8" },
        { "words.txt", std::string(kBlock + 100, 'z') + " refunds refund.", "utf8" },
        { "phone-utf16le.txt", utf16("call 555-1234 now, E12-", false), "ucs2le" },
        { "phone-utf16be.txt", utf16("call 555-1234", true), "ucs2be" },
        { "phone-near.bin",
            binary
                + "555-123\xFF"
                  "4 12-34567 F0-",
            "ISO-8859-1" },
        // Digits on both sides of the first block's end.
        { "phone-straddling.bin", binary + std::string(kBlock - binary.size() - 5, '\x01') + "555-1234\xFF",
            "ISO-8859-1" },
        // Hits within lines that hold a text every hit needs: the first such line without a hit, a word of the
        // code page in the hit, the hit past the first block, and a line across the first block's end.
        { "mail.txt", "x\n@example.com and\nwrite to name@example.com or refund 12\n", "utf8" },
        { "mail-latin1.txt", "caf\xE9@example.com \xE9\n", "ISO-8859-1" },
        { "mail-far.bin", binary + std::string(kBlock, '\n') + "\xFF a_b@example.com", "ISO-8859-1" },
        { "mail-across.txt", std::string(kBlock - 10, 'x') + " mail@example.com\nrefund 7 orders", "utf8" },
        { "mail-utf16le.txt", utf16("write to name@example.com", false), "ucs2le" },
        { "phone-latin1.txt", "t\xE9l\xE9phone 555-1234 \xE9", "ISO-8859-1" },
    };
    std::string dense;
    for (int k = 0; k < 3000; ++k)
        dense += "foo1 ";
    files.push_back({ "dense.txt", dense + "foo12x", "utf8" });
    files.push_back({ "dense.bin", "\xFF" + dense + "foo12x", "ISO-8859-1" });
    TempTree tree;
    for (const EncodedFile& file : files)
        tree.add(ContentItem(file.name, file.bytes));
    for (const char* pattern : { "[Cc]opyright \\(C\\) [0-9]{4}", "invoice|receipt|refund", "desk", "caf\xC3\xA9",
             "\\d+ orders", "[^\\x00-\\x7f]", "abc\\x{e9}", "\\x{1F600} Refund", "refund\\d* orders", "refund\\b",
             "receipt|refund$", "(?m)^invoice \\S+", "foo\\d+x", "[0-9]{3}-[0-9]{4}", "(?i)[a-f][0-9]{2}-",
             "\\w+@example\\.com", "\\w*refund \\d+", "^\\w+ refund\\b", "\\w+ orders$" }) {
        for (const auto& [caseSensitive, wholeWords] : { std::pair { true, false }, std::pair { false, false },
                 std::pair { true, true } }) {
            std::string error;
            TTextMatchOptions options;
            options.Mode = TTextMode::Regex;
            options.WholeWords = wholeWords;
            options.Regex = CompileRegexSource(pattern, caseSensitive, wholeWords, &error);
            ASSERT_TRUE(options.Regex) << error;
            TTextInFileFinder finder(pattern, "utf8", false, caseSensitive, options);
            std::optional<TRegexMatcher> alone = TRegexMatcher::Compile(
                pattern, caseSensitive, wholeWords, nullptr, RegexEngine::Jit, RegexPrefilter::Off);
            for (const EncodedFile& file : files) {
                const std::string decoded = ConvertToUtf8(file.bytes, file.encoding == std::string("ISO-8859-1")
                        ? "iso88591"
                        : file.encoding);
                const RegexMatch expected = alone->Match(decoded);
                const TextHit hit = finder.Find(tree.path(file.name));
                EXPECT_EQ(hit.Found(), expected.Outcome == RegexOutcome::Matched)
                    << pattern << (caseSensitive ? "" : " ignoring case") << (wholeWords ? " whole words" : "")
                    << " in " << file.name;
                if (hit.Found() && expected.Outcome == RegexOutcome::Matched) {
                    // The hit, and the preview of the whole text searched at once (hits and previews can be long:
                    // they are compared, not shown).
                    EXPECT_TRUE(hit.Preview.substr(hit.HitStart, hit.HitLength)
                        == decoded.substr(expected.Offset, expected.Length))
                        << pattern << " in " << file.name;
                    EXPECT_TRUE(hit.Preview == finder.FindInUtf8Text(decoded).Preview)
                        << pattern << " in " << file.name;
                }
            }
        }
    }
}

} // namespace
} // namespace kelvane
