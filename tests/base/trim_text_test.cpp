#include "base/trim_text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(TrimText, BlanksAndTabsGoFromTheChosenEndsOnly)
{
    const struct {
        std::string_view text;
        std::string_view start;
        std::string_view end;
        std::string_view both;
    } cases[] = {
        { " \tkey = value\t ", "key = value\t ", " \tkey = value", "key = value" },
        { "inner  blanks", "inner  blanks", "inner  blanks", "inner  blanks" },
        { " \t \t", "", "", "" },
        { "", "", "", "" },
        // Only blanks and TABs: a line break or a CR is part of the text.
        { "\nx\r", "\nx\r", "\nx\r", "\nx\r" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(TrimStart(c.text), c.start);
        EXPECT_EQ(TrimEnd(c.text), c.end);
        EXPECT_EQ(Trim(c.text), c.both);
    }
    EXPECT_EQ(TrimEnd("value \r\t\r", " \t\r"), "value");
    EXPECT_EQ(Trim("--x-y--", "-"), "x-y");
}

TEST(TrimText, BlanksAndControlsAreEveryByteUpToTheBlank)
{
    EXPECT_EQ(TrimBlanksAndControls("\x01\t\r\n x y \x1F\x20"), "x y");
    // DEL and the bytes of UTF-8 sequences are above the blank and stay.
    EXPECT_EQ(TrimBlanksAndControls("\x7F\xC2\xA0z\xC2\xA0"), "\x7F\xC2\xA0z\xC2\xA0");
    EXPECT_EQ(TrimBlanksAndControls(std::string_view("\0x\0", 3)), "x");
    EXPECT_EQ(TrimBlanksAndControls(" \t "), "");
}

TEST(TrimText, OnlyAWholeByteOrderMarkIsDropped)
{
    EXPECT_EQ(WithoutUtf8ByteOrderMark("\xEF\xBB\xBF[Group]"), "[Group]");
    EXPECT_EQ(WithoutUtf8ByteOrderMark("\xEF\xBB[Group]"), "\xEF\xBB[Group]");
    EXPECT_EQ(WithoutUtf8ByteOrderMark("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
    EXPECT_EQ(WithoutUtf8ByteOrderMark(""), "");
}

} // namespace
} // namespace kelvane
