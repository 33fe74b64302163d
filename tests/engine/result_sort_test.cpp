/*
 * Checks the order in which results are listed after a click on a column title. The fixture fills
 * a list with numbered records, SortResults rearranges that list in place, and the numbers read
 * back in list order show where each record went. Several tests sort the same list repeatedly, so
 * a later sort starts from the order the previous one left. The text comparison and the choice of
 * the direction for the next click are tested on their own, without a list.
 */
#include "engine/result_sort.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/find_element.h"
#include "engine/result_row.h"
#include "time_zone_guard.h"

namespace kelvane {
namespace {

// Letters are folded to upper case, which matters for the characters between the two cases: "_"
// (95) comes after "A" (65), but would come before "a" (97). Bytes must compare as unsigned, since
// 195 taken as a signed char is -61 and would put é before Z.
TEST(ResultSort, TextsFoldOnlyTheLettersAToZ)
{
    struct Case {
        const char* a;
        const char* b;
        int order; // -1: a first, 1: b first, 0: equal
    };
    const Case cases[] = {
        { "apple", "Banana", -1 },
        { "Zebra", "\xC3\xA9t\xC3\xA9", -1 }, // Z before é: its first byte 195 is above every letter
        { "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", -1 }, // É before é: no folding outside a-z
        { "abc", "abcd", -1 },
        { "Abc", "abD", -1 },
        { "report", "REPORT", 0 },
        { "_x", "ax", 1 }, // "_" is 95, the folded "A" 65
        { "", "a", -1 },
        { "", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int forward = CompareSortTexts(c.a, c.b);
        const int backward = CompareSortTexts(c.b, c.a);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 first. Swapping the
        // arguments must flip that sign, because a sort needs a consistent comparison.
        EXPECT_EQ((forward > 0) - (forward < 0), c.order);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.order);
    }
}

// The leading colons are needed: inside this namespace a plain testing:: finds the project's own
// helpers, as it does for the time zone guard below. Each test gets a new fixture and therefore an
// empty list.
class SortedList : public ::testing::Test {
protected:
    struct Fields {
        const char* name;
        std::int64_t size;
        std::int64_t modifiedMs;
    };
    // Appends to what the list already holds and continues the numbering, so a second call after
    // one record starts with number 2. A size equal to scFolder also makes the entry a folder.
    void fill(const std::vector<Fields>& fields)
    {
        for (const Fields& f : fields) {
            TKvFindElement record;
            record.Nr = static_cast<std::int32_t>(m_results.Count() + 1);
            record.SetEntry("/data/", f.name, f.size == scFolder);
            record.Size = f.size;
            // Milliseconds are split into seconds and nanoseconds: 1700000000900 gives 1700000000
            // seconds and 900000000 nanoseconds.
            record.ModifiedTime = UnixTimeToFileTime(f.modifiedMs / 1000, f.modifiedMs % 1000 * 1000000);
            m_results.Append(std::move(record));
        }
    }
    std::vector<std::int32_t> numbers() const
    {
        std::vector<std::int32_t> order;
        for (const TKvFindElement* record : m_results.Items())
            order.push_back(record->Nr);
        return order;
    }
    testing::TimeZoneGuard m_zone { "UTC" };
    TResultList m_results;
};

TEST_F(SortedList, SizesSortByValueWithTheNegativeCodesBelowEveryFile)
{
    // Nr:    1    2             3  4                5                   6     7
    fill({ { "a", 100, 0 }, { "dir", scFolder, 0 }, { "b", 5, 0 }, { "gone.lnk", scTargetMissing, 0 },
        { "site.url", scInternetShortcut, 0 }, { "big", 2048, 0 }, { "notes.txt", scNotShortcut, 0 } });
    // From the top: 2048, 100, 5, then -1 for the missing target, the folder's code, -4 and -5.
    // All seven values differ, so ascending order is the exact reverse.
    SortResults(m_results, colSize, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 6, 1, 3, 4, 2, 7, 5 }));
    SortResults(m_results, colSize, kSortAscending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 5, 7, 2, 4, 3, 1, 6 }));
}

// A value that could not be read sorts before every known one (its cell is empty), whatever the record holds.
TEST_F(SortedList, UnknownValuesComeBeforeEveryKnownOne)
{
    // Nr:    1             2                   3                   4              5
    fill({ { "a", 100, 1700000000000 }, { "dir", scFolder, 1500000000000 }, { "b", 5, 1800000000000 },
        { "c", 0, 1600000000000 }, { "e", 2048, 1650000000000 } });
    // Indexes 1 and 2 are still records 2 and 3, because nothing has been sorted yet. After a sort
    // the same indexes could reach other records.
    m_results[1].StatusUnknown = true;
    m_results[2].StatusUnknown = true;
    SortResults(m_results, colSize, kSortAscending);
    // The unknown file's size, then the folder's code, which stays known.
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 3, 2, 4, 1, 5 }));
    SortResults(m_results, colSize, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 5, 1, 4, 2, 3 }));

    // Record 3 holds the latest time, and sorts first all the same.
    SortResults(m_results, colModified, kSortAscending);
    const std::vector<std::int32_t> ascending = numbers();
    // The two unknown times have no order between them, so they are compared as a set; the known
    // ones that follow must be in exact order.
    EXPECT_EQ(std::set<std::int32_t>(ascending.begin(), ascending.begin() + 2), (std::set<std::int32_t> { 2, 3 }));
    EXPECT_EQ(std::vector<std::int32_t>(ascending.begin() + 2, ascending.end()), (std::vector<std::int32_t> { 4, 5, 1 }));
    SortResults(m_results, colModified, kSortDescending);
    const std::vector<std::int32_t> descending = numbers();
    EXPECT_EQ(std::vector<std::int32_t>(descending.begin(), descending.begin() + 3), (std::vector<std::int32_t> { 1, 5, 4 }));
    EXPECT_EQ(std::set<std::int32_t>(descending.begin() + 3, descending.end()), (std::set<std::int32_t> { 2, 3 }));
}

TEST_F(SortedList, NumbersReverseWithoutRenumbering)
{
    fill({ { "a", 1, 0 }, { "b", 2, 0 }, { "c", 3, 0 } });
    SortResults(m_results, colNr, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 3, 2, 1 }));
    // Indexing follows the sorted order, while each record keeps the number it was given.
    EXPECT_EQ(m_results[0].Name(), "c");
    SortResults(m_results, colNr, kSortAscending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 1, 2, 3 }));
}

// Records 1 and 2 differ by 800 milliseconds inside the same second. A comparison of whole seconds
// would treat them as equal.
TEST_F(SortedList, TimesWithinOneSecondStillHaveAnOrder)
{
    fill({ { "late", 0, 1700000000900 }, { "early", 0, 1700000000100 }, { "earlier", 0, 1600000000000 } });
    SortResults(m_results, colModified, kSortAscending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 3, 2, 1 }));
    SortResults(m_results, colModified, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 1, 2, 3 }));
}

TEST_F(SortedList, NamesSortByTheFoldingRule)
{
    fill({ { "\xC3\xA9t\xC3\xA9.txt", 0, 0 }, { "Zoo.txt", 0, 0 }, { "apple.txt", 0, 0 }, { "Banana.txt", 0, 0 },
        { "\xC3\x89t\xC3\xA9.txt", 0, 0 } });
    SortResults(m_results, colName, kSortAscending);
    // Apple, Banana and Zoo come first by their folded letters. É and é share their first byte,
    // and the second decides: 0x89 is below 0xA9.
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 3, 4, 2, 5, 1 }));
}

TEST_F(SortedList, FewerThanTwoResultsAndTheHiddenColumnAreLeftAlone)
{
    fill({ { "only", 1, 0 } });
    SortResults(m_results, colSize, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 1 }));
    fill({ { "second", 9, 0 } });
    // Sorted by size in this direction the order would be 2, 1. It stays 1, 2, which shows that
    // the hidden column leaves the list as it was.
    SortResults(m_results, colPreviewHidden, kSortDescending);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t> { 1, 2 }));
    EXPECT_FALSE(SortableColumn(colPreviewHidden));
    EXPECT_FALSE(SortableColumn(13));
    EXPECT_FALSE(SortableColumn(-1));
    EXPECT_TRUE(SortableColumn(colPreview));
}

TEST(SortState, TheFirstClickSortsDescendingAndClicksOnTheSameTitleAlternate)
{
    // As a search leaves it: the list in ascending order of number.
    TSortState state { .FLastSortCol = colNr, .FLastSortDir = kSortAscending };
    // The clicks run in this order on one state. The change to colModified comes right after a
    // descending sort and is descending again: alternation applies only to repeated clicks on one
    // column.
    const std::vector<std::pair<int, int>> clicks {
        { colNr, kSortDescending },
        { colNr, kSortAscending },
        { colSize, kSortDescending },
        { colSize, kSortAscending },
        { colSize, kSortDescending },
        { colModified, kSortDescending },
        { colName, kSortDescending },
    };
    for (const auto& [column, direction] : clicks) {
        // The call also records the column and direction it returns, so asking twice for one click
        // would turn the direction.
        EXPECT_EQ(state.NextSortDirection(column), direction) << "column " << column;
        EXPECT_EQ(state.FLastSortCol, column);
        EXPECT_EQ(state.FLastSortDir, direction);
    }
    // A fresh state (no sort yet): the first click on column 0 is descending too.
    TSortState fresh;
    // colNr is column 0, so a fresh state must not pass for a list already sorted descending by
    // it; the first click would then be ascending.
    EXPECT_EQ(fresh.NextSortDirection(colNr), kSortDescending);
}

} // namespace
} // namespace kelvane
