#include "content/literal_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Every place where one of `texts` begins, from the haystack's start: the reference the scan is held to.
std::vector<std::size_t> everyPlace(std::string_view haystack, const std::vector<std::string>& texts, bool fold)
{
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < haystack.size(); ++at) {
        for (const std::string& text : texts) {
            if (at + text.size() > haystack.size())
                continue;
            bool equal = true;
            for (std::size_t k = 0; k < text.size() && equal; ++k)
                equal = (fold ? AsciiUpperFold()[static_cast<unsigned char>(haystack[at + k])]
                              : static_cast<unsigned char>(haystack[at + k]))
                    == static_cast<unsigned char>(text[k]);
            if (equal) {
                places.push_back(at);
                break;
            }
        }
    }
    return places;
}

struct SetCase {
    const char* name;
    std::vector<std::string> texts;
    bool fold;
};

TEST(LiteralSet, WalkingFromHitToHitFindsEveryPlaceInOrder)
{
    // Hits near the start, far apart across the growing windows, at the very end, and overlapping each other.
    std::string haystack = "refund INVOICE re";
    haystack += std::string(40'000, 'x') + "Receipt" + std::string(300'000, 'y') + "invoicereceipt";
    haystack += std::string(2'000'000, 'z') + "REFUN" + "refund";
    // The part that texts share, without any of them around it, and with them one right after another.
    haystack += "xopyright (C) opyright (C) Copyright (C)copyright (c)copyright (C) CO";
    haystack += std::string(100'000, 'z') + "order #129 order #12 order #123order #1234" + "Copyright (C";
    const SetCase cases[] = {
        { "one text", { "receipt" }, false },
        { "three texts in either case", { "INVOICE", "RECEIPT", "REFUND" }, true },
        { "texts that overlap", { "invoicer", "receipt", "ereceipt" }, false },
        { "a text that is never there", { "nothing", "refund" }, false },
        { "texts that differ in their first letter", { "Copyright (C)", "copyright (C)" }, false },
        { "the same in either case", { "COPYRIGHT (C) C", "COPYRIGHT (C)C" }, true },
        { "texts that share their middle", { "order #12 o", "order #123o", "order #1234" }, false },
        { "a text at the very end", { "Copyright (C", "copyright (C)" }, false },
    };
    for (const SetCase& c : cases) {
        const TLiteralSet set(c.texts, c.fold ? AsciiUpperFold() : IdentityFold());
        TLiteralSet::Scan scan(set, haystack);
        std::vector<std::size_t> found;
        for (std::size_t at = scan.Next(0); at != TLiteralSet::npos; at = scan.Next(at + 1))
            found.push_back(at);
        EXPECT_EQ(found, everyPlace(haystack, c.texts, c.fold)) << c.name;
        EXPECT_EQ(set.FoundIn(haystack), !found.empty()) << c.name;
        // A scan asked from an earlier place again starts over there.
        if (found.size() > 1) {
            EXPECT_EQ(scan.Next(found[0]), found[0]) << c.name;
        }
    }
}

} // namespace
} // namespace kelvane
