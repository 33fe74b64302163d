/*
 * Checks the UTF-8 scanning functions against slow reference versions built on ICU's U8_NEXT,
 * which steps through a text one character at a time. Random texts go both to the functions under
 * test and to the reference helpers, and the answers must agree at each starting character.
 * Cut-off endings are checked against a fixed table instead.
 */
#include "content/utf8.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

namespace kelvane {
namespace {

// Character boundaries of a text, found one U8_NEXT at a time.
std::vector<std::size_t> boundaries(std::string_view text)
{
    // The result has one entry more than the text has characters, since it holds both 0 and the
    // end; an ill-formed sequence counts as one character. "aé" gives 0, 1, 3, and an empty text
    // gives 0 alone.
    std::vector<std::size_t> result { 0 };
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
        result.push_back(static_cast<std::size_t>(i));
    }
    return result;
}

bool plainIsValid(std::string_view text)
{
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
        // U8_NEXT reports an ill-formed sequence as a negative code point.
        if (c < 0)
            return false;
    }
    return true;
}

// ASCII runs of every length around the 16-byte steps, with characters and stray bytes between them.
std::string mixedText(std::mt19937& random)
{
    static const char* others[] = { "é", "Ж", "日", "😀", "\xFF", "\x80", "\xE2\x82", "\xC3", "\xF0\x9F\x98" };
    std::string text;
    const std::size_t parts = random() % 8;
    for (std::size_t p = 0; p < parts; ++p) {
        // A run may be empty, so two pieces can meet: "\xC3" followed by "\x80" forms one valid
        // character.
        text.append(random() % 40, static_cast<char>('a' + random() % 26));
        text += others[random() % std::size(others)];
    }
    text.append(random() % 40, 'z');
    return text;
}

TEST(Utf8Scanning, CountsAdvancesAndValidatesLikeCharacterByCharacter)
{
    std::mt19937 random(5);
    for (int n = 0; n < 1500; ++n) {
        const std::string text = mixedText(random);
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::vector<std::size_t> bounds = boundaries(text);
        ASSERT_EQ(CountUtf8Chars(text), bounds.size() - 1);
        ASSERT_EQ(IsValidUtf8(text), plainIsValid(text));
        const auto firstHigh = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        ASSERT_EQ(FindFirstNonAscii(text), static_cast<std::size_t>(firstHigh - text.begin()));
        for (std::size_t from = 0; from < bounds.size(); ++from) {
            // The counts reach two characters past the end, where the result must stay at the
            // text's size. For "aé" from offset 1, counts 0 to 3 expect 1, 3, 3, 3.
            for (std::size_t count = 0; from + count < bounds.size() + 2; ++count) {
                const std::size_t expected = bounds[std::min(from + count, bounds.size() - 1)];
                ASSERT_EQ(AdvanceUtf8Chars(text, bounds[from], count), expected) << from << " + " << count;
            }
        }
    }
}

TEST(Utf8Scanning, TruncatedSequences)
{
    struct Case {
        std::string_view tail;
        bool truncated;
    };
    // A tail is truncated only if further bytes could complete it: "\xE2\x82" lacks one byte,
    // while nothing can complete "\xE0\x80".
    const Case cases[] = {
        { "\xC3", true }, { "\xE2", true }, { "\xE2\x82", true }, { "\xF0\x9F\x98", true }, { "\xF4\x8F", true },
        { "\xE0\xA0", true }, { "\xC3\xA9", false }, // complete
        { "\x82", false }, { "\xC1", false }, { "\xE0\x80", false }, // overlong
        { "\xED\xA0", false }, // a surrogate
        { "\xF4\x90", false }, { "\xF5", false }, { "\xE2\x28", false }, { "a", false }, { "", false },
        { "\xF0\x9F\x98\x80", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTruncatedUtf8Sequence(c.tail), c.truncated) << ::testing::PrintToString(std::string(c.tail));
}

} // namespace
} // namespace kelvane
