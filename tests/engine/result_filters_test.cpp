#include "engine/result_filters.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "time_zone_guard.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

// Local time in these tests is three hours ahead of UTC all year.
constexpr const char* kZone = "KVT-3";

/// Unix seconds of a local time in kZone.
std::int64_t localSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&fields)) - 3 * 3600;
}

struct Entry {
    const char* what;
    std::int64_t size = 0;
    std::uint32_t attr = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    // The status could not be read: the values above are not to be trusted.
    bool unknown = false;
};

TKvFindElement record(const Entry& entry)
{
    TKvFindElement r;
    r.SetEntry("/data/", "entry", (entry.attr & faDirectory) != 0);
    r.Size = (entry.attr & faDirectory) != 0 ? scFolder : entry.size;
    r.SetAttr(entry.attr);
    r.ModifiedTime = UnixTimeToFileTime(entry.modifiedSeconds, entry.modifiedNanoseconds);
    r.CreatedTime = r.ModifiedTime;
    r.AccessedTime = r.ModifiedTime;
    r.StatusUnknown = entry.unknown;
    return r;
}

TSizeFilter sizeFilter(TRangeMode mode, double first, double second, TSizeUnit unit)
{
    return { .On = true, .Mode = mode, .First = first, .Second = second, .Unit = unit };
}

TTimeFilter timeFilter(TRangeMode mode, TDateTime first, TDateTime second)
{
    return { .On = true, .Mode = mode, .First = first, .Second = second };
}

TAttributeFilter attributeFilter(TAttributeMode mode, std::uint32_t checked)
{
    return { .On = true, .Mode = mode, .Checked = checked };
}

TEST(ResultFilters, EachFilterPassesWhatItShould)
{
    const testing::TimeZoneGuard zone(kZone);
    const std::int64_t dayStart = localSeconds(2024, 3, 15, 0, 0, 0);
    const TDateTime day = EncodeDateTime(2024, 3, 15, 0, 0, 0, 0);
    const TDateTime endOfDayTime = EncodeDateTime(1899, 12, 30, 23, 59, 59, 999);
    const TDateTime wholeDayEnd = day + endOfDayTime;

    TResultFilters sizeAtLeastOneMb;
    sizeAtLeastOneMb.Size = sizeFilter(TRangeMode::AtLeast, 1, 0, TSizeUnit::Mb);
    TResultFilters emptyFiles;
    emptyFiles.Size = sizeFilter(TRangeMode::Between, 0, 0, TSizeUnit::Byte);
    TResultFilters atMostFiveGb;
    atMostFiveGb.Size = sizeFilter(TRangeMode::AtMost, 0, 0, TSizeUnit::Gb);
    TResultFilters modifiedThatDay;
    modifiedThatDay.Modified = timeFilter(TRangeMode::Between, day, wholeDayEnd);
    TResultFilters createdAfterNull;
    createdAfterNull.Created = timeFilter(TRangeMode::AtLeast, kNullDate, 0);
    TResultFilters createdBeforeNull;
    createdBeforeNull.Created = timeFilter(TRangeMode::AtMost, kNullDate + kNullDate, 0);
    TResultFilters anyHidden;
    anyHidden.Attributes = attributeFilter(TAttributeMode::MatchAny, faHidden);
    TResultFilters onlyNotHidden;
    onlyNotHidden.Attributes = attributeFilter(TAttributeMode::MatchOnly, faReadOnly | faSysFile | faArchive);
    TResultFilters anyOfAll;
    anyOfAll.Attributes = attributeFilter(TAttributeMode::MatchAny, kFilterAttributeBits);
    TResultFilters onlyOfAll;
    onlyOfAll.Attributes = attributeFilter(TAttributeMode::MatchOnly, kFilterAttributeBits);
    TResultFilters bigAndHidden = sizeAtLeastOneMb;
    bigAndHidden.Attributes = attributeFilter(TAttributeMode::MatchOnly, faHidden);
    TResultFilters switchedOff = sizeAtLeastOneMb;
    switchedOff.Size.On = false;
    TResultFilters noModeChosen = sizeAtLeastOneMb;
    noModeChosen.Size.Mode = TRangeMode::None;

    struct Case {
        const char* filters;
        const TResultFilters& filter;
        Entry entry;
        bool passes;
    };
    const std::vector<Case> cases {
        { ">= 1 Mb", sizeAtLeastOneMb, { "1,048,576 bytes", 1048576 }, true },
        { ">= 1 Mb", sizeAtLeastOneMb, { "1,048,575 bytes", 1048575 }, false },
        { ">= 1 Mb", sizeAtLeastOneMb, { "a folder", 0, faDirectory }, false },
        { "between 0 and 0 byte", emptyFiles, { "an empty file", 0 }, true },
        { "between 0 and 0 byte", emptyFiles, { "one byte", 1 }, false },
        { "between 0 and 0 byte", emptyFiles, { "a folder", 0, faDirectory }, false },
        { "<= 0 Gb", atMostFiveGb, { "a folder, size -3", 0, faDirectory }, true },
        { "<= 0 Gb", atMostFiveGb, { "one byte", 1 }, false },
        { "modified that day", modifiedThatDay, { "at 00:00:00.0", 0, 0, dayStart }, true },
        { "modified that day", modifiedThatDay, { "at 23:59:59.5", 0, 0, dayStart + 86399, 500000000 }, true },
        { "modified that day", modifiedThatDay, { "23:59:59.9 the day before", 0, 0, dayStart - 1, 900000000 }, false },
        { "modified that day", modifiedThatDay, { "00:00:00.0 the day after", 0, 0, dayStart + 86400 }, false },
        { "created >= NULL", createdAfterNull, { "any file", 5, 0, dayStart }, false },
        { "created <= NULL + NULL", createdBeforeNull, { "any file", 5, 0, dayStart }, true },
        { "any of hidden", anyHidden, { "hidden", 0, faHidden }, true },
        { "any of hidden", anyHidden, { "read-only, not hidden", 0, faReadOnly }, false },
        { "any of hidden", anyHidden, { "hidden and read-only", 0, faHidden | faReadOnly }, true },
        { "any of hidden", anyHidden, { "none of the four", 0, 0 }, true },
        { "any of hidden", anyHidden, { "a plain folder: the folder bit takes no part", 0, faDirectory }, true },
        { "only R, S, A", onlyNotHidden, { "hidden", 0, faHidden }, false },
        { "only R, S, A", onlyNotHidden, { "read-only and system", 0, faReadOnly | faSysFile }, true },
        { "only R, S, A", onlyNotHidden, { "none", 0, 0 }, true },
        { "any of all four", anyOfAll, { "every bit", 0, kFilterAttributeBits }, true },
        { "only all four", onlyOfAll, { "every bit", 0, kFilterAttributeBits | faDirectory }, true },
        { ">= 1 Mb and only H", bigAndHidden, { "big and hidden", 2097152, faHidden }, true },
        { ">= 1 Mb and only H", bigAndHidden, { "big and read-only", 2097152, faReadOnly }, false },
        { ">= 1 Mb and only H", bigAndHidden, { "small and hidden", 10, faHidden }, false },
        { "size switched off", switchedOff, { "one byte", 1 }, true },
        { "no comparison chosen", noModeChosen, { "one byte", 1 }, true },
        // A value that could not be read fails every bound; a folder's size code is known from its kind.
        { ">= 1 Mb", sizeAtLeastOneMb, { "unknown, 2 Mb in the record", 2097152, 0, 0, 0, true }, false },
        { "<= 0 Gb", atMostFiveGb, { "unknown file", 0, 0, 0, 0, true }, false },
        { "<= 0 Gb", atMostFiveGb, { "unknown folder, size -3", 0, faDirectory, 0, 0, true }, true },
        { "modified that day", modifiedThatDay, { "unknown, that day in the record", 0, 0, dayStart, 0, true }, false },
        { "created <= NULL + NULL", createdBeforeNull, { "unknown", 5, 0, dayStart, 0, true }, false },
        { "any of hidden", anyHidden, { "unknown, hidden by its name", 0, faHidden, 0, 0, true }, false },
        { "any of all four", anyOfAll, { "unknown", 0, 0, 0, 0, true }, false },
        { "size switched off", switchedOff, { "unknown", 1, 0, 0, 0, true }, true },
        { "no comparison chosen", noModeChosen, { "unknown", 1, 0, 0, 0, true }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filters) + ": " + c.entry.what);
        EXPECT_EQ(c.filter.Passes(record(c.entry)), c.passes);
    }
    EXPECT_FALSE(switchedOff.Active());
    EXPECT_TRUE(bigAndHidden.Active());
    EXPECT_FALSE(TResultFilters().Active()) << "every filter starts switched off";
}

TEST(ResultFilters, TheCommandLineFormsReadAsTheWindowsValues)
{
    const TDateTime day = EncodeDateTime(2024, 2, 29, 0, 0, 0, 0);
    const TDateTime noon = EncodeDateTime(1899, 12, 30, 12, 0, 0, 0);
    const TDateTime endOfDay = EncodeDateTime(1899, 12, 30, 23, 59, 59, 999);
    std::string error;

    const auto size = ParseSizeFilter("between 0 100 Mb", error);
    ASSERT_TRUE(size) << error;
    EXPECT_EQ(size->Mode, TRangeMode::Between);
    EXPECT_EQ(size->First, 0);
    EXPECT_EQ(size->Second, 100);
    EXPECT_EQ(size->Unit, TSizeUnit::Mb);
    const auto bytes = ParseSizeFilter(">= 1048576 byte", error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(bytes->Mode, TRangeMode::AtLeast);
    EXPECT_EQ(bytes->First, 1048576);
    EXPECT_EQ(bytes->Unit, TSizeUnit::Byte);
    EXPECT_EQ(ParseSizeFilter("<= 2 Gb", error)->Unit, TSizeUnit::Gb);

    struct TimeCase {
        const char* text;
        TRangeMode mode;
        TDateTime first;
        TDateTime second;
    };
    const TimeCase times[] = {
        { ">= 2024-02-29", TRangeMode::AtLeast, day, 0 },
        { "<= 2024-02-29 12:00:00", TRangeMode::AtMost, day + noon, 0 },
        { "between 2024-02-29 2024-02-29 23:59:59.999", TRangeMode::Between, day, day + endOfDay },
        { "between 2024-02-29 12:00:00 NULL", TRangeMode::Between, day + noon, kNullDate },
        { "between NULL NULL", TRangeMode::Between, kNullDate, kNullDate },
        { "between NULL NULL NULL", TRangeMode::Between, kNullDate + kNullDate, kNullDate },
        { ">= 2024-02-29 NULL", TRangeMode::AtLeast, day + kNullDate, 0 },
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.text);
        const auto filter = ParseTimeFilter(c.text, error);
        ASSERT_TRUE(filter) << error;
        EXPECT_TRUE(filter->On);
        EXPECT_EQ(filter->Mode, c.mode);
        EXPECT_EQ(filter->First, c.first);
        if (c.mode == TRangeMode::Between) {
            EXPECT_EQ(filter->Second, c.second);
        }
    }

    const auto any = ParseAttributeFilter("any:HR", error);
    ASSERT_TRUE(any) << error;
    EXPECT_EQ(any->Mode, TAttributeMode::MatchAny);
    EXPECT_EQ(any->Checked, faHidden | faReadOnly);
    const auto none = ParseAttributeFilter("only:", error);
    ASSERT_TRUE(none) << error;
    EXPECT_EQ(none->Mode, TAttributeMode::MatchOnly);
    EXPECT_EQ(none->Checked, 0u);
    EXPECT_EQ(ParseAttributeFilter("only:SA", error)->Checked, faSysFile | faArchive);
}

TEST(ResultFilters, MalformedCommandLineFormsAreRefusedWithAReason)
{
    struct Case {
        const char* option;
        const char* text;
    };
    const Case cases[] = {
        { "size", "" },
        { "size", "about 5 Mb" },
        { "size", ">= 5 Kb" },
        { "size", ">= -5 Mb" },
        { "size", ">= 5.5 Mb" },
        { "size", "between 5 Mb" },
        { "size", ">= 5 6 Mb" },
        { "size", ">= 1000000000000000000000000 byte" },
        { "time", ">= 2024-13-01" },
        { "time", ">= 2023-02-29" },
        { "time", ">= 1752-09-30" },
        { "time", ">= 24-01-01" },
        { "time", ">= 2024-01-01 24:00:00" },
        { "time", ">= 2024-01-01 12:60" },
        { "time", ">= 2024-01-01 12:00:00.5" },
        { "time", "between 2024-01-01" },
        { "time", ">= 2024-01-01 2024-01-02" },
        { "time", "after 2024-01-01" },
        { "attributes", "any:HX" },
        { "attributes", "some:H" },
        { "attributes", "HR" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.text + "'");
        std::string error;
        const bool parsed = std::string(c.option) == "size" ? ParseSizeFilter(c.text, error).has_value()
            : std::string(c.option) == "time"               ? ParseTimeFilter(c.text, error).has_value()
                                                            : ParseAttributeFilter(c.text, error).has_value();
        EXPECT_FALSE(parsed);
        EXPECT_FALSE(error.empty());
    }
}

TEST(ResultFilters, TheSearcherReadsTheFiltersAfreshForEveryCandidate)
{
    TempTree tree;
    for (int i = 0; i < 60; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt", 10));
    tree.add(FolderItem("folder"));

    TSearchRequest request = testing::MakeRequest(tree.root());
    request.Filters.Size = sizeFilter(TRangeMode::AtMost, 1000, 0, TSizeUnit::Byte);
    const TPreparedSearch search = PrepareSearch(request);
    ASSERT_TRUE(search.FilterActive);

    // After the fifth result the window changes the size filter so that nothing passes any more.
    TKvFileSearcher searcher;
    testing::ObserverFunctions observer;
    TLiveOptions live = TLiveOptions::Of(search);
    observer.onEarly = [&](std::size_t count) {
        if (count == 5)
            live.Filters.Size = sizeFilter(TRangeMode::AtLeast, 1, 0, TSizeUnit::Mb);
    };
    searcher.SetObserver(&observer);
    searcher.RunWalk(search, &live);
    EXPECT_EQ(searcher.ResultCount(), 5u);

    // A filter switched on after the search started is not applied: the search began without filters.
    const TPreparedSearch unfiltered = PrepareSearch(testing::MakeRequest(tree.root(), "*.txt"));
    ASSERT_FALSE(unfiltered.FilterActive);
    TLiveOptions switchedOn = TLiveOptions::Of(unfiltered);
    switchedOn.Filters.Size = sizeFilter(TRangeMode::AtLeast, 1, 0, TSizeUnit::Gb);
    searcher.ClearResults();
    searcher.RunWalk(unfiltered, &switchedOn);
    EXPECT_EQ(searcher.ResultCount(), 60u);
}

} // namespace
} // namespace kelvane
