#include "content/regex_literals.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kelvane {
namespace {

using Texts = std::vector<std::string>;

struct LiteralCase {
    const char* name;
    const char* pattern;
    bool caseSensitive;
    Texts prefixes;
    Texts required;
    bool foldAscii;
};

std::ostream& operator<<(std::ostream& out, const LiteralCase& c) { return out << c.name; }

Texts sorted(Texts texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

const LiteralCase kLiteralCases[] = {
    { "plain text", "invoice 2026", true, { "invoice 2026" }, { "invoice 2026" }, false },
    { "class of two letters", "[Cc]opyright \\(C\\) [0-9]{4}", true, { "Copyright (C) ", "copyright (C) " },
        { "opyright (C) " }, false },
    { "alternation", "invoice|receipt|refund", true, { "invoice", "receipt", "refund" },
        { "invoice", "receipt", "refund" }, false },
    { "alternation ignoring case", "invoice|receipt|refund", false, { "INVOICE", "RECEIPT", "REFUND" },
        { "INVOICE", "RECEIPT", "REFUND" }, true },
    { "a class in front says nothing of the start", "[0-9]+ orders", true, {}, { " orders" }, false },
    { "optional part", "colou?r", true, { "color", "colour" }, { "color", "colour" }, false },
    { "one or more keeps the prefix", "(ab)+c", true, { "ab" }, { "abc" }, false },
    { "anchors and boundaries match nothing", "^\\bfoo\\b$", true, { "foo" }, { "foo" }, false },
    { "lookarounds match nothing", "(?<=x)foo(?!bar)", true, { "foo" }, { "foo" }, false },
    { "escapes of characters", "a\\.b\\x41\\x{e9}\\t", true, { "a.bA\xC3\xA9\t" }, { "a.bA\xC3\xA9\t" }, false },
    { "quoted text", "\\Qa+b\\E+c", true, { "a+b" }, { "a+b" }, false },
    { "a literal brace", "struct x {", true, { "struct x {" }, { "struct x {" }, false },
    { "exact repeat", "(ab){2}", true, { "abab" }, { "abab" }, false },
    { "option for the rest of the group", "a(?i)bc|de", true, { "DE", "aBC" }, { "DE", "aBC" }, true },
    { "option for a group of its own", "(?i:ab)cd", true, { "ABcd" }, { "ABcd" }, true },
    { "option switched off", "(?i)ab(?-i)cd", true, { "ABcd" }, { "ABcd" }, true },
    // Unicode folds the Kelvin sign onto k and the long s onto s: those letters, ignoring case, are no literal.
    { "k and s ignoring case break the text", "desk lamps", false, { "DE" }, { " LAMP" }, true },
    { "non-ASCII ignoring case breaks the text", "caf\xC3\xA9 bar", false, { "CAF" }, { " BAR" }, true },
    { "non-ASCII in exact case", "caf\xC3\xA9", true, { "caf\xC3\xA9" }, { "caf\xC3\xA9" }, false },
    { "nothing required", "\\w+@\\w+", true, {}, { "@" }, false },
    { "a branch without literal", "foo|\\d+", true, {}, {}, false },
    { "an empty branch", "foo|", true, {}, {}, false },
    { "star", "(foo)*bar", true, {}, { "bar" }, false },
    { "a negated class", "[^a]foo", true, {}, { "foo" }, false },
    { "a large class", "[a-z]foo", true, {}, { "foo" }, false },
    { "start items are passed over", "(*UCP)(*LIMIT_MATCH=99)foo", true, { "foo" }, { "foo" }, false },
    // Constructs the analysis does not place leave it without an answer.
    { "backreference", "(foo)\\1", true, {}, {}, false },
    { "keep out", "foo\\Kbar", true, {}, {}, false },
    { "start of match", "\\Gfoo", true, {}, {}, false },
    { "extended mode", "(?x) f o o", true, {}, {}, false },
    { "conditional", "(a)?(?(1)foo|bar)", true, {}, {}, false },
    { "verb", "foo(*SKIP)bar", true, {}, {}, false },
    { "comment", "foo(?#x)bar", true, {}, {}, false },
    { "brace that versions read differently", "a{,3}foo", true, {}, {}, false },
    { "recursion", "(a(?1)?b)", true, {}, {}, false },
};

class LiteralCases : public ::testing::TestWithParam<LiteralCase> { };

TEST_P(LiteralCases, WhatEveryMatchHolds)
{
    const LiteralCase& c = GetParam();
    const TRegexLiterals literals = ExtractRegexLiterals(c.pattern, c.caseSensitive);
    EXPECT_EQ(sorted(literals.Prefixes), sorted(c.prefixes));
    EXPECT_EQ(sorted(literals.Required), sorted(c.required));
    if (!literals.Required.empty()) {
        EXPECT_EQ(literals.FoldAscii, c.foldAscii);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, LiteralCases, ::testing::ValuesIn(kLiteralCases),
    [](const ::testing::TestParamInfo<LiteralCase>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
            '_');
        return name;
    });

// A run as the members of each place in turn, places parted by '|': "0123456789|-".
std::string shownRun(const std::vector<std::bitset<128>>& run)
{
    std::string out;
    for (const std::bitset<128>& place : run) {
        if (!out.empty())
            out += '|';
        for (std::size_t code = 0; code < 128; ++code) {
            if (place.test(code))
                out += static_cast<char>(code);
        }
    }
    return out;
}

struct RunCase {
    const char* name;
    const char* pattern;
    bool caseSensitive;
    const char* run;
};

std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

const char* const kDigits = "0123456789";

const RunCase kRunCases[] = {
    { "digits around a hyphen", "[0-9]{3}-[0-9]{4}", true, "D|D|D|-|D|D|D|D" },
    { "a repeat without end keeps its least", "[0-9]{2,}-x", true, "D|D|-|x" },
    { "a range of repeats begins with its least", "a[0-9]{2,5}", true, "a|D|D" },
    { "letters ignoring case take both cases", "[a-c]{2}[0-9]", false, "ABCabc|ABCabc|D" },
    { "alternatives of one length join place by place", "(ab|cd)[0-9]", true, "ac|bd|D" },
    { "a group repeated exactly", "([0-9]-){3}", true, "D|-|D|-|D|-" },
    { "lookarounds take no place", "[0-9](?=x)[0-9]", true, "D|D" },
    { "the longer side of a gap", "[0-9]\\w+[0-9]{3}\\.", true, "D|D|D|." },
    { "a seam between a fixed end and a start", "(?:x+[0-9])(?:[0-9]y+)", true, "x|D|D|y" },
    // Nothing ASCII a character class can hold, or a piece of unknown length all through.
    { "Unicode digits are not ASCII", "\\d{3}-\\d{4}", true, "-" },
    { "an optional piece breaks the run", "[0-9]?[0-9]", true, "D" },
    { "alternatives of two lengths", "(a|bc)", true, "" },
    { "k ignoring case is no ASCII class", "[k0]{3}", false, "" },
    { "a backreference tells nothing", "([0-9])\\1", true, "" },
};

// Patterns whose hits all lie within one line, and those that may take a line break or look at the text's ends.
TEST(RegexLiterals, HitsWithinLinesAreKnownOnlyOfPatternsThatTakeNoLineBreak)
{
    for (const char* pattern : { "\\w+@example\\.com", "[0-9]{3}-\\d", "^foo.*bar$", "\\bfoo\\B", "(?i)x[a-c]" }) {
        EXPECT_TRUE(ExtractRegexLiterals(pattern, true).WithinLines) << pattern;
    }
    for (const char* pattern : { "foo\\nbar", "foo\\sbar", "foo[^x]bar", "foo[\\x00-\\x7f]", "(?s)foo.bar", "\\Afoo",
             "foo\\z", "foo\\Z", "(*CR)foo.", "foo(?=\\n)", "foo[[:space:]]", "foo\\Wbar", "foo\\x0a", "foo\\Rbar",
             "foo\\p{Any}", "foo\\v", "foo\\Dbar", "foo\\Nbar" }) {
        EXPECT_FALSE(ExtractRegexLiterals(pattern, true).WithinLines) << pattern;
    }
}

class RunCases : public ::testing::TestWithParam<RunCase> { };

TEST_P(RunCases, TheRunEveryMatchHolds)
{
    const RunCase& c = GetParam();
    std::string expected = c.run;
    for (std::size_t at = expected.find('D'); at != std::string::npos; at = expected.find('D'))
        expected.replace(at, 1, kDigits);
    EXPECT_EQ(shownRun(ExtractRegexLiterals(c.pattern, c.caseSensitive).RequiredClasses), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RunCases, ::testing::ValuesIn(kRunCases), [](const ::testing::TestParamInfo<RunCase>& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

std::string utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The analysis takes an ASCII character ignoring case to stand for its ASCII forms alone, k and s aside: this holds
// of the PCRE2 the program runs with, over every character there is.
TEST(RegexLiterals, IgnoringCaseAsciiCharactersMatchOnlyAsciiButKAndS)
{
    std::string subject;
    std::vector<std::size_t> starts;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        starts.push_back(subject.size());
        subject += utf8Of(c);
        subject += '\n';
    }
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    for (char32_t ascii = 0; ascii < 0x80; ++ascii) {
        // Each character by itself on its line: "^x$", the character escaped.
        char pattern[16];
        std::snprintf(pattern, sizeof pattern, "^\\x{%x}$", static_cast<unsigned>(ascii));
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
            PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, nullptr);
        ASSERT_NE(code, nullptr);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        const bool folded = ascii == 'k' || ascii == 'K' || ascii == 's' || ascii == 'S';
        const int found = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
            nullptr);
        EXPECT_EQ(found >= 0, folded) << "character " << static_cast<unsigned>(ascii);
        pcre2_code_free(code);
    }
    pcre2_match_data_free(data);
}

} // namespace
} // namespace kelvane
