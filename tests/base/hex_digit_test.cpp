#include "base/hex_digit.h"

#include <string>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(HexDigit, DigitsAndLettersOfEitherCaseHaveTheirValues)
{
    const std::string lower = "0123456789abcdef";
    const std::string upper = "0123456789ABCDEF";
    for (int value = 0; value < 16; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(HexDigitValue(lower[static_cast<std::size_t>(value)]), value);
        EXPECT_EQ(HexDigitValue(upper[static_cast<std::size_t>(value)]), value);
    }
}

TEST(HexDigit, TheBytesBesideTheRangesAndBytesAboveAsciiAreNoDigits)
{
    // The neighbours of each range, the NUL byte, and bytes with the high bit set (negative as a signed char).
    for (const char c : { '/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xB0', '\xC1', '\xE6', '\xFF' }) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
        EXPECT_EQ(HexDigitValue(c), -1);
    }
}

} // namespace
} // namespace kelvane
