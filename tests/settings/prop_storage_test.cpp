// The session-property storage restores a section: scalar properties converted to their kind, lists from their
// count and items, and the order of the stored values, the properties and the events.

#include "settings/prop_storage.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_properties.h"
#include "rewrite_watch.h"
#include "settings/ini_file.h"
#include "settings_files.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::WriteBytes;
using Kind = TPropertyAccess::Kind;

using namespace prop_storage_test;

// Keeps the order of what remains: the sets and the markers that tests push themselves.
// Comparisons made on the result do not depend on how often the storage reads a property.
std::vector<std::string> withoutGets(const std::vector<std::string>& log)
{
    std::vector<std::string> kept;
    for (const std::string& event : log) {
        if (!event.starts_with("get "))
            kept.push_back(event);
    }
    return kept;
}

// ---- Restore ----

TEST(StorageRestore, ScalarPropertiesTakeTheFilesTextConvertedToTheirKind)
{
    struct ScalarCase {
        const char* name;
        std::optional<std::string> file; // nothing: no settings file
        const char* property;
        const char* expected;
    };
    // The key is the property's name with the dot turned into an underscore. A key that is present
    // wins even when its text does not fit the kind: "12px" for SE_Depth gives 0, not the design
    // value 5. Only a missing key, section or file keeps the current value.
    const std::vector<ScalarCase> cases = {
        { "no file: check box keeps its design value", std::nullopt, "CB_Files.Checked", "1" },
        { "no file: caption keeps its design value", std::nullopt, "SB_MyBut1.Caption", "MyBut1" },
        { "no file: integer keeps its design value", std::nullopt, "SE_Depth.Value", "5" },
        { "missing key keeps the current value", "[Form]\nOther=1\n", "SE_Depth.Value", "5" },
        { "header and key in other letter cases", "[form]\nCB_FILES_CHECKED=0\n", "CB_Files.Checked", "0" },
        { "a word for a boolean reads as 0", "[Form]\nCB_Files_Checked=true\n", "CB_Files.Checked", "0" },
        { "yes reads as 0 too", "[Form]\nCB_Files_Checked=yes\n", "CB_Files.Checked", "0" },
        { "an empty boolean reads as 0", "[Form]\nCB_Files_Checked=\n", "CB_Files.Checked", "0" },
        { "blanks around a number", "[Form]\nSB_MyBut1_Visible= 0 \n", "SB_MyBut1.Visible", "0" },
        { "integer", "[Form]\nSE_Depth_Value=-12\n", "SE_Depth.Value", "-12" },
        { "integer that is not one reads as 0", "[Form]\nSE_Depth_Value=12px\n", "SE_Depth.Value", "0" },
        { "text trimmed", "[Form]\nSB_MyBut1_Caption=  Docs \t\n", "SB_MyBut1.Caption", "Docs" },
        { "quoted text unquoted, then trimmed", "[Form]\nSB_MyBut1_Caption=\" Docs \"\n", "SB_MyBut1.Caption", "Docs" },
        { "empty text is a text", "[Form]\nSB_MyBut1_Caption=\n", "SB_MyBut1.Caption", "" },
        { "first of two keys", "[Form]\nComboBox3_Text=one\nComboBox3_Text=two\n", "ComboBox3.Text", "one" },
        { "keys of another section are not read", "[FormOptions]\nCB_Files_Checked=0\n", "CB_Files.Checked", "1" },
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.path("Kelvane.ini");
        if (c.file)
            WriteBytes(path, *c.file);
        FakeProperties properties = mainWindow();
        TIniPropStorage storage = mainStorage(path);
        storage.Restore(properties);
        EXPECT_EQ(properties.text(c.property), c.expected);
        // Compares existence both ways: a missing file must stay missing, and a file that was
        // there must not disappear.
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.file.has_value()) << "a restore must not create the file";
    }
}

TEST(StorageRestore, ListsComeFromCountAndItemsWithTheCountCapped)
{
    struct ListCase {
        const char* name;
        std::string file;
        std::optional<std::vector<std::string>> expected; // nothing: the list is left as it is
    };
    // The header ends its lines with CR LF while the cases go on with LF alone, so most of these
    // files mix both line endings.
    const std::string header = "[Form]\r\nCB_Files_Checked=1\r\n\r\n[Form.ComboBox1_Items]\r\n";
    // The number of lines in the section decides whether Count is believed. Count=3 with Item0 and
    // Item1 makes three lines, so it stands and the third item reads as empty. Count=4 with the
    // same items exceeds the three lines, so the list ends at Item1. With a huge count, Item7 lies
    // beyond the section's three lines and is not found, which leaves only Item0. An expected
    // empty list means that the list was set to empty, while nothing means that it was not set at
    // all.
    const std::vector<ListCase> cases = {
        { "count and items", header + "Count=2\nItem0=a\nItem1= b \n", std::vector<std::string> { "a", "b" } },
        { "an item in the middle removed", header + "Count=3\nItem0=a\nItem2=c\n",
            std::vector<std::string> { "a", "", "c" } },
        { "the last item removed", header + "Count=3\nItem0=a\nItem1=b\n", std::vector<std::string> { "a", "b", "" } },
        { "no section", "[Form]\nCB_Files_Checked=1\n", std::nullopt },
        { "no count", header + "Item0=a\n", std::nullopt },
        { "count not a number", header + "Count=two\nItem0=a\n", std::nullopt },
        { "count 0", header + "Count=0\nItem0=a\n", std::nullopt },
        { "count negative", header + "Count=-5\nItem0=a\n", std::nullopt },
        // A count larger than the section's lines cannot be the list's size: the list ends with its last item.
        { "huge count", header + "Count=2000000000\nItem0=a\nItem1=b\n", std::vector<std::string> { "a", "b" } },
        { "huge count with an item missing in the middle", header + "Count=2000000000\nItem0=a\nItem2=c\n",
            std::vector<std::string> { "a", "", "c" } },
        { "huge count with an item far beyond the lines", header + "Count=2000000000\nItem0=a\nItem7=h\n",
            std::vector<std::string> { "a" } },
        { "count one above the lines", header + "Count=4\nItem0=a\nItem1=b\n", std::vector<std::string> { "a", "b" } },
        { "largest count and no items", header + "Count=9223372036854775807\n", std::vector<std::string> {} },
        { "names in other letter cases", "[FORM.COMBOBOX1_ITEMS]\ncount=2\nITEM1=b\nitem0=a\n",
            std::vector<std::string> { "a", "b" } },
        { "first of two equal items", header + "Count=2\nItem0=a\nItem0=x\nItem1=b\n",
            std::vector<std::string> { "a", "b" } },
        { "only the plain spelling of a number names an item",
            header + "Count=2\nItem01=x\nItem+1=y\nItem0=a\nItem1=b\n", std::vector<std::string> { "a", "b" } },
        { "commented item is no item", header + "Count=2\n;Item1=c\nItem0=a\nItem1=b\n",
            std::vector<std::string> { "a", "b" } },
        { "quoted item unquoted", header + "Count=1\nItem0='q '\n", std::vector<std::string> { "q " } },
        { "items beyond the count are left out", header + "Count=1\nItem0=a\nItem1=b\n",
            std::vector<std::string> { "a" } },
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.path("Kelvane.ini");
        WriteBytes(path, c.file);
        FakeProperties properties = mainWindow();
        TIniPropStorage storage = mainStorage(path);
        storage.Restore(properties);
        EXPECT_EQ(properties.list("ComboBox1.Items"), c.expected.value_or(std::vector<std::string> { "design" }));
        // The value alone cannot tell a list that was left alone from one that was written back
        // with its own items, so the log is searched for a set.
        const bool listSet = std::any_of(properties.log.begin(), properties.log.end(),
            [](const std::string& event) { return event.starts_with("set ComboBox1.Items="); });
        EXPECT_EQ(listSet, c.expected.has_value());
    }
}

TEST(StorageRestore, AHugeCountComesBackAsTheItemsTheSectionHolds)
{
    // The count a hand edit made huge, over 100000 items: the next save writes the 100000 items and their count.
    const int items = 100000;
    // The section holds 100001 lines, the count and the items, so a count of 2000000000 is capped
    // and the list has to end at Item99999.
    std::string file = "[Form.ComboBox1_Items]\r\nCount=2000000000\r\n";
    for (int i = 0; i < items; ++i)
        file += "Item" + std::to_string(i) + "=/f" + std::to_string(i) + "\r\n";
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, file);
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    // With the list as the only session property, the save touches nothing but this one section.
    storage.SessionProperties = "ComboBox1.Items";
    storage.Restore(properties);
    // Stops the test here on a wrong size, because back() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(properties.list("ComboBox1.Items").size(), static_cast<std::size_t>(items));
    EXPECT_EQ(properties.list("ComboBox1.Items").back(), "/f99999");

    storage.Save(properties);
    const TIniContent saved = TIniFile(path).Load();
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Count"), std::to_string(items));
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Item99999"), "/f99999");
    // The old huge count must leave no trace: there is no item past the last one, and Count
    // matches the items exactly.
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Item100000"), std::nullopt);
}

TEST(StorageRestore, StoredValuesFirstThenPropertiesInListOrderBetweenTheEvents)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    // Stored values use their name unchanged as the key, dots included, while a property's dot
    // becomes an underscore. Both kinds of key live in the same section.
    WriteBytes(path, "[Form]\nGrid.Font.Size=9\nCB_Files_Checked=0\n[Form.ComboBox1_Items]\nCount=1\nItem0=a\n");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    // No.Such is unknown to the window and the double semicolon makes an empty entry. Neither may
    // leave an event or stop the entries after it.
    storage.SessionProperties = "CB_Files.Checked;No.Such;ComboBox1.Items;;SB_MyBut1.Caption";
    storage.AddStoredValue("Grid.Font.Size");
    storage.AddStoredValue("Grid.C0.Width");
    // Adding a name twice does no harm. Setting a name that was never added, as Not.Added below,
    // has no effect, and it reads back as empty.
    storage.AddStoredValue("Grid.Font.Size");
    storage.SetStoredValue("Grid.Font.Size", "12");
    storage.SetStoredValue("Grid.C0.Width", "80");
    storage.SetStoredValue("Not.Added", "1");

    // Captures the storage by reference, so each call reports the state at that moment and not the
    // one at this line.
    const auto state = [&storage] {
        return " grid=" + storage.StoredValue("Grid.Font.Size") + " restored=" + (storage.Restored() ? "1" : "0");
    };
    properties.context = state;
    storage.OnRestoringProperties = [&] { properties.log.push_back("restoring" + state()); };
    storage.OnRestoreProperties = [&] { properties.log.push_back("restored" + state()); };
    EXPECT_FALSE(storage.Restored());
    storage.Restore(properties);

    // The change from grid=12 to grid=9 falls between the first event and the first set, so
    // property setters can already rely on the stored values from the file. Restored() turns true
    // only after the last property, but before the second event. The caption has no key in the
    // file and is still set, to its current text.
    EXPECT_EQ(withoutGets(properties.log),
        (std::vector<std::string> { "restoring grid=12 restored=0", "set CB_Files.Checked=0 grid=9 restored=0",
            "set ComboBox1.Items=a grid=9 restored=0", "set SB_MyBut1.Caption=MyBut1 grid=9 restored=0",
            "restored grid=9 restored=1" }));
    EXPECT_EQ(storage.StoredValue("Grid.C0.Width"), "80"); // missing key: the current text stays
    EXPECT_EQ(storage.StoredValue("Not.Added"), "");
    EXPECT_TRUE(storage.Restored());
}

} // namespace
} // namespace kelvane
