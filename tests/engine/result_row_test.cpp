#include "engine/result_row.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/date_time.h"
#include "engine/find_element.h"

namespace kelvane {
namespace {

// Groups are counted from the right and the sign takes no part in them, so -123456 gives "-123
// 456" with no blank after the minus. The smallest 64-bit value has no positive counterpart in the
// same type: a formatter that simply negated its input would overflow on the last case.
TEST(GroupedNumber, SpaceSeparatedThousands)
{
    struct Case {
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {
        { 0, "0" },
        { 7, "7" },
        { 999, "999" },
        { 1000, "1 000" },
        { 10000, "10 000" },
        { 100000, "100 000" },
        { 1234567, "1 234 567" },
        { 1073741824, "1 073 741 824" },
        { -1, "-1" },
        { -999, "-999" },
        { -1000, "-1 000" },
        { -123456, "-123 456" },
        { -1234567, "-1 234 567" },
        { std::numeric_limits<std::int64_t>::max(), "9 223 372 036 854 775 807" },
        { std::numeric_limits<std::int64_t>::min(), "-9 223 372 036 854 775 808" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupedNumber(c.value), c.text) << c.value;
}

// A negative size can be a code, and the column set decides whether it is read as one. Only the
// folder code gives "<Dir>" in both sets. In the target set -4 becomes "--", and -1, -2 and -5
// become an empty cell. A negative number that is no code, such as -6, is still printed as a
// number there.
TEST(SizeText, NormalAndTargetSets)
{
    struct Case {
        std::int64_t size;
        ColumnSet set;
        const char* text;
    };
    const Case cases[] = {
        { 0, ColumnSet::Normal, "0" },
        { 1234567, ColumnSet::Normal, "1 234 567" },
        { 1073741824, ColumnSet::Normal, "1 073 741 824" },
        { scFolder, ColumnSet::Normal, "<Dir>" },
        // Outside the target set the other codes are plain numbers.
        { scTargetMissing, ColumnSet::Normal, "-1" },
        { scTargetEmpty, ColumnSet::Normal, "-2" },
        { scNotShortcut, ColumnSet::Normal, "-4" },
        { scInternetShortcut, ColumnSet::Normal, "-5" },
        { scFolder, ColumnSet::Target, "<Dir>" },
        { scTargetMissing, ColumnSet::Target, "" },
        { scTargetEmpty, ColumnSet::Target, "" },
        { scInternetShortcut, ColumnSet::Target, "" },
        { scNotShortcut, ColumnSet::Target, "--" },
        { 0, ColumnSet::Target, "0" },
        { 4096, ColumnSet::Target, "4 096" },
        { -6, ColumnSet::Target, "-6" },
    };
    // The message names the set as well as the size, since the same size occurs in the table once
    // for each set.
    for (const Case& c : cases)
        EXPECT_EQ(SizeText(c.size, c.set), c.text) << c.size << (c.set == ColumnSet::Target ? " target" : " normal");
}

TEST(AttrLetters, FixedOrderDHRSA)
{
    struct Case {
        std::uint32_t attr;
        const char* text;
    };
    const Case cases[] = {
        { 0, "" },
        { faDirectory, "D" },
        { faDirectory | faHidden, "DH" },
        { faHidden | faReadOnly | faArchive, "HRA" },
        { faSysFile | faHidden | faArchive, "HSA" },
        { faReadOnly | faSysFile, "RS" },
        { faDirectory | faHidden | faReadOnly | faSysFile | faArchive, "DHRSA" },
        // Bits without a letter (volume label 8, others) show nothing.
        { 8, "" },
        { 8 | 128 | faReadOnly, "R" },
        // A member of an archive comes last.
        { faReadOnly | faInArchive, "RZ" },
        { faHidden | faArchive | faInArchive, "HAZ" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttrLetters(c.attr), c.text) << c.attr;
}

TEST(ColumnTitle, BothSets)
{
    // The sets differ only in the five titles from the size to the last access time. The arrays
    // take their length from kColumnCount, so a column added without a title here would leave a
    // null pointer in the comparison below.
    const char* normal[kColumnCount] = { "Nr", "Name", "Ext.", "Preview", "Folder", "Shortcut Target", "T.exists",
        "Size, b", "Attrib.", "Modified Date", "Creation Date", "Last access Date", "Text in file, preview" };
    const char* target[kColumnCount] = { "Nr", "Name", "Ext.", "Preview", "Folder", "Shortcut Target", "T.exists",
        "Target size, b", "Sh. Attr.", "Sh. Modified", "Sh. Creation", "Sh. Last access", "Text in file, preview" };
    for (int column = 0; column < kColumnCount; ++column) {
        EXPECT_EQ(ColumnTitle(column, ColumnSet::Normal), normal[column]) << column;
        EXPECT_EQ(ColumnTitle(column, ColumnSet::Target), target[column]) << column;
        EXPECT_EQ(ColumnRightAligned(column), column == colSize || column == colAttr) << column;
    }
    // Both neighbours of the valid range, -1 and kColumnCount, must give an empty title instead of
    // reading past the table.
    EXPECT_EQ(ColumnTitle(-1, ColumnSet::Normal), "");
    EXPECT_EQ(ColumnTitle(kColumnCount, ColumnSet::Target), "");

    // The column at index 3 keeps its title although its designed width is 0. An entry forgotten
    // at the end of this array would also count as 0.
    const int widths[kColumnCount] = { 31, 170, 35, 0, 233, 233, 38, 76, 50, 122, 122, 122, 250 };
    for (int column = 0; column < kColumnCount; ++column)
        EXPECT_EQ(DesignedColumnWidth(column), widths[column]) << column;
}

// The dot belongs to the extension, so name and extension joined always give back the file name,
// even for "trailing." with its extension of a single dot. A leading dot counts as the last one
// when there is no other, which leaves ".profile" with an empty name. Folders are never split.
TEST(FindElement, NameAndExtensionSplitAtTheLastDot)
{
    struct Case {
        const char* fileName;
        bool isDir;
        const char* name;
        const char* ext;
    };
    // In "..double" the last dot is at index 1, so the name is the first dot alone. The literal
    // with "\xC3\x9F" is broken before the "e" because a hex escape would take that letter as
    // another digit. The byte 0xFF is not valid UTF-8 and has to pass through unchanged.
    const Case cases[] = {
        { "archive.tar.gz", false, "archive.tar", ".gz" },
        { "readme", false, "readme", "" },
        { ".profile", false, "", ".profile" },
        { "photos.2012", true, "photos.2012", "" },
        { ".config", true, ".config", "" },
        { "trailing.", false, "trailing", "." },
        { "..double", false, ".", ".double" },
        { "stra\xC3\x9F" "e.t\xC3\xA4r", false, "stra\xC3\x9F" "e", ".t\xC3\xA4r" },
        { "bad\xFF.txt", false, "bad\xFF", ".txt" },
    };
    // Declared outside the loop because the records point into it. It ends in a slash since
    // FullPath joins folder and file name without adding one.
    const std::string folder = "/data/";
    for (const Case& c : cases) {
        TKvFindElement record;
        record.SetEntry(folder, c.fileName, c.isDir);
        EXPECT_EQ(record.Name(), c.name) << c.fileName;
        EXPECT_EQ(record.Ext(), c.ext) << c.fileName;
        EXPECT_EQ(record.FileName(), c.fileName);
        EXPECT_EQ(record.FullPath(), folder + c.fileName);
        EXPECT_EQ(record.IsDir, c.isDir);
    }
}

// The record points at its texts without copying them: string literals outlive it.
TKvFindElement sampleRecord(const char* folder, const char* fileName)
{
    TKvFindElement record;
    record.Nr = 17;
    record.SetEntry(folder, fileName, false);
    record.Size = 1234567;
    record.SetAttr(faHidden | faReadOnly);
    // The creation lies about 124 days before this moment and the last access 181 days after it,
    // so the three cells differ in any time zone and swapped time columns are noticed.
    record.ModifiedTime = UnixTimeToFileTime(1610712000, 0);
    record.CreatedTime = UnixTimeToFileTime(1600000000, 0);
    record.AccessedTime = UnixTimeToFileTime(1626350400, 0);
    return record;
}

TEST(FillResultRow, EveryCellOfANormalRow)
{
    const TKvFindElement record = sampleRecord("/home/user/", "archive.tar.gz");
    const auto cells = FillResultRow(record, ColumnSet::Normal);
    EXPECT_EQ(cells[colNr], "17");
    // The name cell starts with six blanks that are not part of the record's name; the extension
    // has its own cell and no padding.
    EXPECT_EQ(cells[colName], "      archive.tar");
    EXPECT_EQ(cells[colExt], ".gz");
    EXPECT_EQ(cells[colPreviewHidden], "");
    EXPECT_EQ(cells[colFolder], "/home/user/");
    EXPECT_EQ(cells[colTarget], "");
    EXPECT_EQ(cells[colTargetExists], "");
    EXPECT_EQ(cells[colSize], "1 234 567");
    EXPECT_EQ(cells[colAttr], "HR");
    // The expected texts are made with the same local time conversion, so the test holds in any
    // zone. The two inequalities below rule out that all three columns show one and the same time.
    EXPECT_EQ(cells[colModified], FormatGridDateTime(FileTimeToLocalDateTime(record.ModifiedTime)));
    EXPECT_EQ(cells[colCreated], FormatGridDateTime(FileTimeToLocalDateTime(record.CreatedTime)));
    EXPECT_EQ(cells[colAccessed], FormatGridDateTime(FileTimeToLocalDateTime(record.AccessedTime)));
    EXPECT_NE(cells[colModified], cells[colCreated]);
    EXPECT_NE(cells[colModified], cells[colAccessed]);
    EXPECT_EQ(cells[colPreview], "");
    // A single cell asked for by column must equal the one in the full row, otherwise the two ways
    // of getting a text could drift apart.
    for (int column = 0; column < kColumnCount; ++column)
        EXPECT_EQ(ResultCellText(record, column, ColumnSet::Normal), cells[static_cast<std::size_t>(column)]) << column;
}

// An entry whose status could not be read: its names and kind are shown, the cells of its status are empty.
TEST(FillResultRow, UnknownStatusLeavesSizeAttributesAndTimesEmpty)
{
    TKvFindElement file = sampleRecord("/home/user/", "archive.tar.gz");
    // The record still holds its size 1234567, its attributes and its times; the flag alone has to
    // keep them out of the cells.
    file.StatusUnknown = true;
    const auto cells = FillResultRow(file, ColumnSet::Normal);
    EXPECT_EQ(cells[colNr], "17");
    EXPECT_EQ(cells[colName], "      archive.tar");
    EXPECT_EQ(cells[colExt], ".gz");
    EXPECT_EQ(cells[colFolder], "/home/user/");
    for (const int column : { colSize, colAttr, colModified, colCreated, colAccessed })
        EXPECT_EQ(cells[static_cast<std::size_t>(column)], "") << column;
    EXPECT_EQ(file.AttrText(), "");

    // A size code comes from the kind and the shortcut handling, not from the status.
    TKvFindElement folder = sampleRecord("/home/user/", "docs");
    // The second SetEntry replaces the entry made by sampleRecord, this time as a folder.
    folder.SetEntry("/home/user/", "docs", true);
    folder.Size = scFolder;
    folder.StatusUnknown = true;
    EXPECT_EQ(ResultCellText(folder, colSize, ColumnSet::Normal), "<Dir>");
    EXPECT_EQ(ResultCellText(folder, colAttr, ColumnSet::Normal), "");
    // The file's status is still unknown here, yet its code shows as "--", while its real size
    // gave an empty cell above.
    file.Size = scNotShortcut;
    EXPECT_EQ(ResultCellText(file, colSize, ColumnSet::Target), "--");
}

TEST(FillResultRow, TargetRowAndSideTexts)
{
    TKvFindElement record = sampleRecord("/home/user/", "link.lnk");
    record.SetTarget("C:/Programs/app.exe");
    record.SetTargetExists("Yes");
    record.SetPreview("...found text...");
    record.Size = scNotShortcut;
    auto cells = FillResultRow(record, ColumnSet::Target);
    EXPECT_EQ(cells[colTarget], "C:/Programs/app.exe");
    EXPECT_EQ(cells[colTargetExists], "Yes");
    EXPECT_EQ(cells[colPreview], "...found text...");
    EXPECT_EQ(cells[colSize], "--");
    EXPECT_EQ(cells[colPreviewHidden], "");
    // The same record read with the normal set shows the bare code, so the set is a choice of each
    // call and not a property of the record.
    EXPECT_EQ(FillResultRow(record, ColumnSet::Normal)[colSize], "-4");

    record.Size = scInternetShortcut;
    EXPECT_EQ(FillResultRow(record, ColumnSet::Target)[colSize], "");
    TKvFindElement folder;
    folder.Nr = 3;
    folder.SetEntry("/srv/", "photos.2012", true);
    folder.Size = scFolder;
    folder.SetAttr(faDirectory);
    cells = FillResultRow(folder, ColumnSet::Target);
    EXPECT_EQ(cells[colName], "      photos.2012");
    EXPECT_EQ(cells[colExt], "");
    EXPECT_EQ(cells[colSize], "<Dir>");
    EXPECT_EQ(cells[colAttr], "D");
}

TEST(ResultList, KeepsItsOwnCopiesOfTheTexts)
{
    TResultList list;
    std::string folder;
    std::string name;
    // Enough text to fill several storage blocks; names and folders are rewritten in place after each append.
    constexpr int kCount = 5000;
    // Three records in a row share one folder text, as i / 3 gives 0, 0, 0, 1 and so on, so both
    // repeated and new folders are stored.
    for (int i = 0; i < kCount; ++i) {
        folder = "/data/folder-" + std::to_string(i / 3) + std::string(40, 'f') + "/";
        name = "file-" + std::to_string(i) + ".ext" + std::to_string(i % 7);
        TKvFindElement record;
        record.Nr = i + 1;
        record.SetEntry(folder, name, false);
        list.Append(std::move(record));
        // The new text has the same length and so goes into the same buffer. A record still
        // pointing at these strings would now read X and Y instead of its own texts.
        folder.assign(folder.size(), 'X');
        name.assign(name.size(), 'Y');
    }
    ASSERT_EQ(list.Count(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const TKvFindElement& record = list[static_cast<std::size_t>(i)];
        EXPECT_EQ(record.Nr, i + 1);
        const std::string expectedFolder = "/data/folder-" + std::to_string(i / 3) + std::string(40, 'f') + "/";
        // Assertions that stop at the first wrong text keep one storage error from being reported
        // thousands of times.
        ASSERT_EQ(record.Folder(), expectedFolder) << i;
        ASSERT_EQ(record.Name(), "file-" + std::to_string(i)) << i;
        ASSERT_EQ(record.Ext(), ".ext" + std::to_string(i % 7)) << i;
    }
    // Sorting moves pointers: the records stay where they are.
    const TKvFindElement* first = &list[0];
    // After the swap the record numbered 1 is found at index 4999 under its old address, and index
    // 0 gives number 5000: indexing follows the order of Items().
    std::swap(list.Items().front(), list.Items().back());
    EXPECT_EQ(&list[static_cast<std::size_t>(kCount - 1)], first);
    EXPECT_EQ(list[0].Nr, kCount);
}

// A list filled and cleared again and again (as a batch of rows on its way to be written is) serves its storage
// anew: each round shows exactly its own records, texts and side texts, around the ends of a block of records and
// with a text longer than a block of text, and a record keeps its place while more are added.
TEST(ResultList, FilledAfterClearShowsOnlyTheNewRecords)
{
    TResultList list;
    const std::size_t rounds[] = { 300, 1, 0, 255, 256, 257, 700, 3 };
    for (std::size_t round = 0; round < std::size(rounds); ++round) {
        const std::size_t count = rounds[round];
        const auto folderOf = [round](std::size_t i) {
            // Round 3 has a folder longer than a block of text.
            const std::size_t length = round == 3 && i == 7 ? 70000 : 10 + i % 5;
            return "/r" + std::to_string(round) + "/" + std::string(length, static_cast<char>('a' + i % 26)) + "/";
        };
        const auto nameOf
            = [round](std::size_t i) { return "n" + std::to_string(round) + "-" + std::to_string(i) + ".e"; };
        std::vector<const TKvFindElement*> places;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string folder = folderOf(i / 2);
            const std::string name = nameOf(i);
            TKvFindElement record;
            record.Nr = static_cast<std::int32_t>(i + 1);
            record.Size = static_cast<std::int64_t>(round * 1000 + i);
            record.SetEntry(folder, name, false);
            if ((i + round) % 3 == 0)
                record.SetPreview("preview " + std::to_string(round) + "/" + std::to_string(i), 0, 7);
            places.push_back(&list.Append(std::move(record)));
        }
        ASSERT_EQ(list.Count(), count) << "round " << round;
        for (std::size_t i = 0; i < count; ++i) {
            const TKvFindElement& record = list[i];
            ASSERT_EQ(&record, places[i]) << "round " << round << " record " << i;
            EXPECT_EQ(record.Nr, static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(record.Size, static_cast<std::int64_t>(round * 1000 + i));
            ASSERT_EQ(record.Folder(), folderOf(i / 2)) << "round " << round << " record " << i;
            ASSERT_EQ(std::string(record.FileName()), nameOf(i)) << "round " << round << " record " << i;
            const std::string preview
                = (i + round) % 3 == 0 ? "preview " + std::to_string(round) + "/" + std::to_string(i) : "";
            ASSERT_EQ(record.Preview(), preview) << "round " << round << " record " << i;
            EXPECT_EQ(record.PreviewHitLength(), preview.empty() ? 0u : 7u);
        }
        list.Clear();
        EXPECT_TRUE(list.Empty());
    }
}

} // namespace
} // namespace kelvane
