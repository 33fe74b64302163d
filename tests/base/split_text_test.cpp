#include "base/split_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

std::vector<std::string> parts(std::string_view text, bool nonEmpty)
{
    std::vector<std::string> found;
    if (nonEmpty) {
        ForEachNonEmptyPart(text, ';', [&found](std::string_view part) { found.emplace_back(part); });
    } else {
        ForEachPart(text, ';', [&found](std::string_view part) {
            found.emplace_back(part);
            return true;
        });
    }
    return found;
}

TEST(SplitText, EveryRunBetweenSeparatorsComesInOrderAndTheEmptyOnesOnlyWhenAskedFor)
{
    const struct {
        const char* text;
        std::vector<std::string> all;
        std::vector<std::string> nonEmpty;
    } cases[] = {
        { "a;;b", { "a", "", "b" }, { "a", "b" } },
        { "", { "" }, {} },
        { ";", { "", "" }, {} },
        { "a;b;", { "a", "b", "" }, { "a", "b" } },
        { ";x", { "", "x" }, { "x" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parts(c.text, false), c.all) << c.text;
        EXPECT_EQ(parts(c.text, true), c.nonEmpty) << c.text;
    }
}

TEST(SplitText, APartThatSaysStopEndsTheSplit)
{
    std::vector<std::string> seen;
    const bool whole = ForEachPart("a;b;c", ';', [&seen](std::string_view part) {
        seen.emplace_back(part);
        return part != "b";
    });
    EXPECT_FALSE(whole);
    EXPECT_EQ(seen, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(ForEachPart("a;b", ';', [](std::string_view) { return true; }));
}

} // namespace
} // namespace kelvane
