#include <gtest/gtest.h>

#include <string>

#include "content/extract_client.h"
#include "content/extracted_text.h"
#include "content/text_in_file.h"

using namespace kelvane;

namespace {

ExtractResult resultOf(std::vector<ExtractedPart> parts)
{
    ExtractResult result;
    result.parts = std::move(parts);
    return result;
}

// Each part that holds the text is a hit under its member's name, with its own preview.
TEST(ExtractedText, EveryPartHoldingTheTextIsAHit)
{
    TTextInFileFinder finder("INVOICE", "utf8", false, false);
    const ExtractResult result
        = resultOf({ { "", "no match here", {}, {} }, { "2023/march.txt", "the invoice of March", {}, {} },
            { "2023/april.txt", "nothing", {}, {} }, { "2023/may.txt", "INVOICE", ExtractStatus::Limit, "cut" } });
    const auto hits = FindInExtracted(finder, 7, result);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].member, "2023/march.txt");
    EXPECT_EQ(hits[0].hit.Preview, "the invoice of March");
    EXPECT_EQ(hits[0].hit.HitStart, 4u);
    EXPECT_EQ(hits[0].hit.HitLength, 7u);
    EXPECT_EQ(hits[1].member, "2023/may.txt");
}

// The extracted text is UTF-8 whatever the system's code page: "Café" is found as two-byte "é", not read as
// cp1252 bytes, and a text longer than a block is found across the blocks' seam.
TEST(ExtractedText, TextIsTakenAsUtf8AndSearchedAcrossBlocks)
{
    TTextInFileFinder finder("CAF\xC3\x89", "cp1252", false, false);
    EXPECT_TRUE(FindInExtractedText(finder, 5, "au caf\xC3\xA9 du coin").Found());
    std::string large(kTextBlockSize - 2, 'x');
    large += "caf\xC3\xA9";
    large += std::string(100, 'y');
    const TextHit hit = FindInExtractedText(finder, 5, large);
    ASSERT_TRUE(hit.Found());
    EXPECT_EQ(hit.Preview.substr(hit.HitStart, hit.HitLength), "caf\xC3\xA9");
    EXPECT_FALSE(FindInExtractedText(finder, 5, std::string(3 * kTextBlockSize, 'c')).Found());
}

} // namespace

namespace {

// A file goes to the extraction helper by its first bytes alone: what its name says does not count.
TEST(ExtractableFile, TheFirstBytesDecide)
{
    using namespace std::string_literals;
    std::string tar(512, '\0');
    tar.replace(0, 5, "a.txt");
    tar.replace(257, 5, "ustar");
    const struct {
        std::string head;
        bool testHooks;
        bool extractable;
    } cases[] = {
        { "%PDF-1.4\n", false, true },
        { "{\\rtf1\\ansi", false, true },
        { "PK\x03\x04"s + "rest", false, true },
        { "PK\x05\x06"s, false, true },
        { "7z\xBC\xAF\x27\x1C"s, false, true },
        { "\x1F\x8B\x08"s, false, true },
        { "BZh91AY", false, true },
        { "\xFD" "7zXZ\x00"s, false, true },
        { "\x28\xB5\x2F\xFD"s, false, true },
        { tar, false, true },
        { "plain text about PDF and PK", false, false },
        { "%PDF", false, false },
        { "", false, false },
        { tar.substr(0, 261), false, false },
        { "KELVANE-TEST-CRASH", false, false },
        { "KELVANE-TEST-CRASH", true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelvane::IsExtractableFile(c.head, c.testHooks), c.extractable) << c.head;
}

} // namespace
