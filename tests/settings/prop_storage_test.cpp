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

#include "rewrite_watch.h"
#include "settings/ini_file.h"
#include "settings_files.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ChildChecks;
using testing::ChildResult;
using testing::FolderItem;
using testing::FolderNames;
using testing::ReadBytes;
using testing::RunAsNobody;
using testing::ScopedWorkingFolder;
using testing::TempTree;
using testing::WriteBytes;
using Kind = TPropertyAccess::Kind;

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : "|") + items[i];
    return text;
}

// The window side as the storage sees it: properties by "Component.Property", and a log of every get and set.
class FakeProperties : public TPropertyAccess {
public:
    void add(const std::string& name, Kind kind, std::string text = {}, std::vector<std::string> list = {})
    {
        m_properties[name] = Property { kind, std::move(text), std::move(list) };
    }
    const std::string& text(const std::string& name) const { return m_properties.at(name).text; }
    const std::vector<std::string>& list(const std::string& name) const { return m_properties.at(name).list; }
    void setText(const std::string& name, std::string text) { m_properties.at(name).text = std::move(text); }
    void setList(const std::string& name, std::vector<std::string> list)
    {
        m_properties.at(name).list = std::move(list);
    }

    mutable std::vector<std::string> log;
    /// Called with each logged event, after it was logged.
    std::function<void(const std::string& event)> onEvent;
    /// Appended to the logged sets (to see the storage's state at that moment).
    std::function<std::string()> context;

    Kind KindOf(std::string_view component, std::string_view property) const override
    {
        const auto found = m_properties.find(nameOf(component, property));
        return found == m_properties.end() ? Kind::Missing : found->second.kind;
    }
    std::string GetText(std::string_view component, std::string_view property) const override
    {
        const std::string name = nameOf(component, property);
        record("get " + name);
        return m_properties.at(name).text;
    }
    void SetText(std::string_view component, std::string_view property, std::string_view value) override
    {
        const std::string name = nameOf(component, property);
        m_properties.at(name).text = std::string(value);
        record("set " + name + "=" + std::string(value) + (context ? context() : ""));
    }
    std::vector<std::string> GetList(std::string_view component, std::string_view property) const override
    {
        const std::string name = nameOf(component, property);
        record("get " + name);
        return m_properties.at(name).list;
    }
    void SetList(std::string_view component, std::string_view property, const std::vector<std::string>& items) override
    {
        const std::string name = nameOf(component, property);
        m_properties.at(name).list = items;
        record("set " + name + "=" + joined(items) + (context ? context() : ""));
    }

private:
    struct Property {
        Kind kind = Kind::Missing;
        std::string text;
        std::vector<std::string> list;
    };
    static std::string nameOf(std::string_view component, std::string_view property)
    {
        return std::string(component) + "." + std::string(property);
    }
    void record(const std::string& event) const
    {
        log.push_back(event);
        if (onEvent)
            onEvent(event);
    }

    std::map<std::string, Property> m_properties;
};

constexpr const char* kMainList
    = "CB_Files.Checked;ComboBox1.Items;ComboBox2.Items;SB_MyBut1.Caption;SB_MyBut1.Visible;SE_Depth.Value;"
      "ComboBox3.Text";

// Design values of a main-window-like form.
FakeProperties mainWindow()
{
    FakeProperties properties;
    properties.add("CB_Files.Checked", Kind::Boolean, "1");
    properties.add("ComboBox1.Items", Kind::StringList, {}, { "design" });
    properties.add("ComboBox2.Items", Kind::StringList);
    properties.add("SB_MyBut1.Caption", Kind::Text, "MyBut1");
    properties.add("SB_MyBut1.Visible", Kind::Boolean, "1");
    properties.add("SE_Depth.Value", Kind::Integer, "5");
    properties.add("ComboBox3.Text", Kind::Text);
    return properties;
}

TIniPropStorage mainStorage(const std::string& path)
{
    TIniPropStorage storage;
    storage.IniFileName = path;
    storage.IniSection = "Form";
    storage.SessionProperties = kMainList;
    return storage;
}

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
    const std::string header = "[Form]\r\nCB_Files_Checked=1\r\n\r\n[Form.ComboBox1_Items]\r\n";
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
        const bool listSet = std::any_of(properties.log.begin(), properties.log.end(),
            [](const std::string& event) { return event.starts_with("set ComboBox1.Items="); });
        EXPECT_EQ(listSet, c.expected.has_value());
    }
}

TEST(StorageRestore, AHugeCountComesBackAsTheItemsTheSectionHolds)
{
    // The count a hand edit made huge, over 100000 items: the next save writes the 100000 items and their count.
    const int items = 100000;
    std::string file = "[Form.ComboBox1_Items]\r\nCount=2000000000\r\n";
    for (int i = 0; i < items; ++i)
        file += "Item" + std::to_string(i) + "=/f" + std::to_string(i) + "\r\n";
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, file);
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "ComboBox1.Items";
    storage.Restore(properties);
    ASSERT_EQ(properties.list("ComboBox1.Items").size(), static_cast<std::size_t>(items));
    EXPECT_EQ(properties.list("ComboBox1.Items").back(), "/f99999");

    storage.Save(properties);
    const TIniContent saved = TIniFile(path).Load();
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Count"), std::to_string(items));
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Item99999"), "/f99999");
    EXPECT_EQ(saved.Value("Form.ComboBox1_Items", "Item100000"), std::nullopt);
}

TEST(StorageRestore, StoredValuesFirstThenPropertiesInListOrderBetweenTheEvents)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, "[Form]\nGrid.Font.Size=9\nCB_Files_Checked=0\n[Form.ComboBox1_Items]\nCount=1\nItem0=a\n");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "CB_Files.Checked;No.Such;ComboBox1.Items;;SB_MyBut1.Caption";
    storage.AddStoredValue("Grid.Font.Size");
    storage.AddStoredValue("Grid.C0.Width");
    storage.AddStoredValue("Grid.Font.Size");
    storage.SetStoredValue("Grid.Font.Size", "12");
    storage.SetStoredValue("Grid.C0.Width", "80");
    storage.SetStoredValue("Not.Added", "1");

    const auto state = [&storage] {
        return " grid=" + storage.StoredValue("Grid.Font.Size") + " restored=" + (storage.Restored() ? "1" : "0");
    };
    properties.context = state;
    storage.OnRestoringProperties = [&] { properties.log.push_back("restoring" + state()); };
    storage.OnRestoreProperties = [&] { properties.log.push_back("restored" + state()); };
    EXPECT_FALSE(storage.Restored());
    storage.Restore(properties);

    EXPECT_EQ(withoutGets(properties.log),
        (std::vector<std::string> { "restoring grid=12 restored=0", "set CB_Files.Checked=0 grid=9 restored=0",
            "set ComboBox1.Items=a grid=9 restored=0", "set SB_MyBut1.Caption=MyBut1 grid=9 restored=0",
            "restored grid=9 restored=1" }));
    EXPECT_EQ(storage.StoredValue("Grid.C0.Width"), "80"); // missing key: the current text stays
    EXPECT_EQ(storage.StoredValue("Not.Added"), "");
    EXPECT_TRUE(storage.Restored());
}

// ---- Save ----

TEST(StorageSave, NothingIsSavedBeforeARestore)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    std::vector<std::string> events;
    storage.OnSavingProperties = [&events] { events.push_back("saving"); };
    storage.OnSaveProperties = [&events] { events.push_back("saved"); };

    storage.Save(properties);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(properties.log.empty());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    storage.Restore(properties);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a restore must not create the file";
    storage.Save(properties);
    EXPECT_EQ(events, (std::vector<std::string> { "saving", "saved" }));
    EXPECT_EQ(ReadBytes(path),
        "[Form]\r\nCB_Files_Checked=1\r\nSB_MyBut1_Caption=MyBut1\r\nSB_MyBut1_Visible=1\r\nSE_Depth_Value=5\r\n"
        "ComboBox3_Text=\r\n\r\n[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=design\r\n");
}

// The closing of a first run: the options window saves, the main window writes its own keys, then its storage
// saves. The next run reads everything back.
TEST(StorageSave, FirstRunFileBytesAndTheNextRunsRestore)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");

    FakeProperties options;
    options.add("CB_AllowFNMode.Checked", Kind::Boolean, "1");
    options.add("CB_FontArial.Checked", Kind::Boolean, "0");
    TIniPropStorage optionsStorage;
    optionsStorage.IniFileName = path;
    optionsStorage.IniSection = "FormOptions";
    optionsStorage.SessionProperties = "CB_AllowFNMode.Checked;CB_FontArial.Checked";

    FakeProperties main = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.AddStoredValue("Grid.Font.Size");
    storage.AddStoredValue("Grid.C0.Width");
    EXPECT_EQ(storage.ReadString("MyBut1_SearchText", ""), "");
    storage.Restore(main);
    optionsStorage.Restore(options);

    main.setText("CB_Files.Checked", "0");
    main.setList("ComboBox1.Items", { "/home", " /tmp " });
    main.setText("SB_MyBut1.Caption", "  Docs ");
    main.setText("ComboBox3.Text", "needle ");
    storage.SetStoredValue("Grid.Font.Size", "9");
    storage.SetStoredValue("Grid.C0.Width", "120");

    optionsStorage.Save(options);
    EXPECT_TRUE(storage.WriteString("MyBut1_SearchText", "*.txt"));
    EXPECT_TRUE(storage.WriteBoolean("WindowStateMaximized", true));
    storage.Save(main);

    EXPECT_EQ(ReadBytes(path),
        "[FormOptions]\r\nCB_AllowFNMode_Checked=1\r\nCB_FontArial_Checked=0\r\n\r\n"
        "[Form]\r\nMyBut1_SearchText=*.txt\r\nWindowStateMaximized=1\r\nCB_Files_Checked=0\r\n"
        "SB_MyBut1_Caption=Docs\r\nSB_MyBut1_Visible=1\r\nSE_Depth_Value=5\r\nComboBox3_Text=needle\r\n"
        "Grid.Font.Size=9\r\nGrid.C0.Width=120\r\n\r\n"
        "[Form.ComboBox1_Items]\r\nCount=2\r\nItem0=/home\r\nItem1= /tmp \r\n");

    FakeProperties nextMain = mainWindow();
    TIniPropStorage nextStorage = mainStorage(path);
    nextStorage.AddStoredValue("Grid.Font.Size");
    nextStorage.AddStoredValue("Grid.C0.Width");
    nextStorage.Restore(nextMain);
    EXPECT_EQ(nextMain.text("CB_Files.Checked"), "0");
    EXPECT_EQ(nextMain.list("ComboBox1.Items"), (std::vector<std::string> { "/home", "/tmp" }));
    EXPECT_EQ(nextMain.list("ComboBox2.Items"), std::vector<std::string> {});
    EXPECT_EQ(nextMain.text("SB_MyBut1.Caption"), "Docs");
    EXPECT_EQ(nextMain.text("ComboBox3.Text"), "needle");
    EXPECT_EQ(nextStorage.StoredValue("Grid.Font.Size"), "9");
    EXPECT_EQ(nextStorage.StoredValue("Grid.C0.Width"), "120");
    EXPECT_EQ(nextStorage.ReadString("MyBut1_SearchText", ""), "*.txt");
    EXPECT_TRUE(nextStorage.ReadBoolean("WindowStateMaximized", false));
}

// The values a save writes, each followed by a rewrite of the file from the content read at the save's start: the
// sequence of writes that one rewrite stands for.
std::string savedOneByOne(const std::string& path, const FakeProperties& properties, const TIniPropStorage& storage,
    const std::vector<std::string>& keys, const std::vector<std::pair<std::string, std::string>>& storedValues)
{
    const TIniFile file(path);
    TIniContent content = file.Load();
    for (const std::string& name : keys) {
        const std::string component = name.substr(0, name.find('.'));
        const std::string property = name.substr(name.find('.') + 1);
        const std::string key = component + "_" + property;
        switch (properties.KindOf(component, property)) {
        case Kind::StringList: {
            const std::string section = storage.IniSection + "." + key;
            content.EraseSection(section);
            const std::vector<std::string>& items = properties.list(name);
            std::vector<std::pair<std::string, std::string>> values { { "Count", std::to_string(items.size()) } };
            for (std::size_t i = 0; i < items.size(); ++i)
                values.emplace_back("Item" + std::to_string(i), items[i]);
            if (!items.empty())
                content.AppendSection(section, values);
            break;
        }
        case Kind::Text:
            content.SetValue(storage.IniSection, key, TrimIni(properties.text(name)));
            break;
        default:
            content.SetValue(storage.IniSection, key, properties.text(name));
        }
        EXPECT_TRUE(file.Store(content));
    }
    for (const auto& [name, text] : storedValues) {
        content.SetValue(storage.IniSection, name, text);
        EXPECT_TRUE(file.Store(content));
    }
    return ReadBytes(path);
}

TEST(StorageSave, OneRewriteLeavesTheBytesOfARewriteAfterEachValue)
{
    const std::vector<std::pair<const char*, std::optional<std::string>>> starts = {
        { "missing file", std::nullopt },
        { "empty file", "" },
        { "lists first, LF only",
            "[Form.ComboBox1_Items]\nCount=2\nItem0=x\nItem1=y\n[Form.ComboBox1_Items.Old]\n"
            "[Form]\nGrid.Font.Size=7\n" },
        { "duplicate keys and sections, CR LF",
            "[form]\r\nCB_FILES_CHECKED=0\r\ncb_files_checked=1\r\n\r\n[Form]\r\n"
            "SB_MyBut1_Caption=second\r\n" },
        { "other sections and comments", ";top\r\n[Other]\r\nx=1\r\n;note\r\n[Form]\r\nloose\r\n" },
    };
    const std::vector<std::string> keys = { "CB_Files.Checked", "ComboBox1.Items", "ComboBox2.Items",
        "SB_MyBut1.Caption", "SB_MyBut1.Visible", "SE_Depth.Value", "ComboBox3.Text" };
    for (const auto& [name, bytes] : starts) {
        SCOPED_TRACE(name);
        TempTree tree { FolderItem("one"), FolderItem("batch") };
        const std::string onePath = tree.path("one/Kelvane.ini");
        const std::string batchPath = tree.path("batch/Kelvane.ini");
        if (bytes) {
            WriteBytes(onePath, *bytes);
            WriteBytes(batchPath, *bytes);
        }
        FakeProperties properties = mainWindow();
        TIniPropStorage storage = mainStorage(batchPath);
        storage.AddStoredValue("Grid.Font.Size");
        storage.AddStoredValue("Grid.C0.Width");
        storage.Restore(properties);
        // History entries keep their blanks; texts are trimmed.
        properties.setList("ComboBox1.Items", { " /home ", "'q'", "a\r\nb" });
        properties.setText("SB_MyBut1.Caption", "  Docs ");
        properties.setText("ComboBox3.Text", "needle ");
        storage.SetStoredValue("Grid.Font.Size", "9");
        storage.SetStoredValue("Grid.C0.Width", " 80 ");

        testing::RewriteWatch watch(tree.path("batch"), "Kelvane.ini");
        storage.Save(properties);
        EXPECT_EQ(watch.count(), 1);
        const std::string expected = savedOneByOne(
            onePath, properties, storage, keys, { { "Grid.Font.Size", "9" }, { "Grid.C0.Width", " 80 " } });
        EXPECT_EQ(ReadBytes(batchPath), expected);
    }
}

// The window's own keys and the save in one rewrite leave what the keys' writes followed by the save leave, and the
// keys are written also by a storage that was never restored.
TEST(StorageSave, KeysWithTheSaveLeaveTheBytesOfTheKeysThenTheSave)
{
    const std::vector<std::pair<const char*, std::optional<std::string>>> starts = {
        { "missing file", std::nullopt },
        { "keys and lists already there",
            "[Form]\nWindowTop=3\nComboBox3_Text=old\nGrid.Font.Size=7\n[Form.ComboBox1_Items]\nCount=1\nItem0=x\n" },
        { "other sections first", ";top\r\n[Other]\r\nx=1\r\n[Form]\r\nloose\r\n" },
    };
    // Blanks at the ends are gone by the save's reading, the last key's too; ComboBox3_Text is also a property,
    // which the save writes.
    const std::vector<std::pair<std::string, std::string>> keys
        = { { "ComboBox3_Text", "mine" }, { "MyBut1_SearchText", "*.txt " }, { "WindowTop", " 12 " } };
    for (const bool restored : { true, false }) {
        for (const auto& [name, bytes] : starts) {
            SCOPED_TRACE(std::string(name) + (restored ? ", restored" : ", not restored"));
            TempTree tree { FolderItem("one"), FolderItem("batch") };
            const std::string onePath = tree.path("one/Kelvane.ini");
            const std::string batchPath = tree.path("batch/Kelvane.ini");
            if (bytes) {
                WriteBytes(onePath, *bytes);
                WriteBytes(batchPath, *bytes);
            }
            std::vector<std::string> events;
            const auto prepare = [&](TIniPropStorage& storage, FakeProperties& properties) {
                storage.AddStoredValue("Grid.Font.Size");
                if (restored)
                    storage.Restore(properties);
                properties.setList("ComboBox1.Items", { " /home ", "b" });
                properties.setText("ComboBox3.Text", "needle ");
                storage.SetStoredValue("Grid.Font.Size", "9");
                storage.OnSavingProperties = [&events] { events.push_back("saving"); };
                storage.OnSaveProperties = [&events] { events.push_back("saved"); };
            };
            FakeProperties oneProperties = mainWindow();
            TIniPropStorage one = mainStorage(onePath);
            prepare(one, oneProperties);
            ASSERT_TRUE(one.WriteStrings(keys));
            one.Save(oneProperties);
            const std::vector<std::string> oneEvents = std::exchange(events, {});

            FakeProperties batchProperties = mainWindow();
            TIniPropStorage batch = mainStorage(batchPath);
            prepare(batch, batchProperties);
            testing::RewriteWatch watch(tree.path("batch"), "Kelvane.ini");
            EXPECT_TRUE(batch.SaveWith(batchProperties, keys));
            EXPECT_EQ(watch.count(), 1);
            EXPECT_EQ(ReadBytes(batchPath), ReadBytes(onePath));
            EXPECT_EQ(events, oneEvents);
            EXPECT_EQ(events.size(), restored ? 2U : 0U);
        }
    }
}

TEST(StorageSave, KeysWithTheSaveReportAFileThatCannotBeWritten)
{
    TempTree tree;
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(tree.path("gone/Kelvane.ini"));
    storage.Restore(properties);
    EXPECT_FALSE(storage.SaveWith(properties, { { "WindowTop", "1" } }));
    EXPECT_EQ(FolderNames(tree.root()), std::vector<std::string> {});
}

TEST(StorageSave, ListSectionsAreReplacedWholeAndDisappearWhenEmpty)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path,
        "[Form.ComboBox1_Items]\nCount=3\nItem0=a\nItem1=b\nItem2=c\n[Form.ComboBox1_Items.Old]\nx=1\n"
        "[Form.ComboBox1_ItemsX]\ny=2\n[form.combobox2_items]\nCount=1\nItem0=z\n[Form]\nCB_Files_Checked=0\n");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "ComboBox1.Items;ComboBox2.Items";
    storage.Restore(properties);
    ASSERT_EQ(properties.list("ComboBox2.Items"), std::vector<std::string> { "z" });

    properties.setList("ComboBox1.Items", { "new" });
    properties.setList("ComboBox2.Items", {});
    storage.Save(properties);
    EXPECT_EQ(ReadBytes(path),
        "[Form.ComboBox1_ItemsX]\r\ny=2\r\n\r\n[Form]\r\nCB_Files_Checked=0\r\n\r\n"
        "[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=new\r\n");
}

TEST(StorageSave, AHistoryEntryCannotInjectKeysOrSections)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "ComboBox1.Items;CB_Files.Checked";
    storage.Restore(properties);
    properties.setList("ComboBox1.Items", { "a\r\nItem1=evil\r\n[Form]\r\nCB_Files_Checked=0", "b\nc" });
    storage.Save(properties);

    const TIniContent content = TIniFile(path).Load();
    EXPECT_EQ(content.SectionNames(), (std::vector<std::string> { "Form.ComboBox1_Items", "Form" }));
    FakeProperties next = mainWindow();
    TIniPropStorage nextStorage = mainStorage(path);
    nextStorage.Restore(next);
    EXPECT_EQ(next.list("ComboBox1.Items"),
        (std::vector<std::string> { "a  Item1=evil  [Form]  CB_Files_Checked=0", "b c" }));
    EXPECT_EQ(next.text("CB_Files.Checked"), "1");
}

// A save is one rewrite, made once every property has been read: a file that cannot be written then keeps what it
// held, and the save ends silently.
TEST(StorageSave, ASaveIsWrittenWholeOrNotAtAll)
{
    struct FailureCase {
        const char* name;
        const char* lockAt; // the event at which the file becomes read-only; empty: before the save
        const char* unlockAt; // the event at which it becomes writable again, when the save goes on that far
        bool written;
    };
    const std::string original = "[Form]\r\nSE_Depth_Value=1\r\n";
    const std::string saved = "[Form]\r\nSE_Depth_Value=1\r\nCB_Files_Checked=0\r\nSB_MyBut1_Caption=MyBut1\r\n"
                              "SB_MyBut1_Visible=1\r\nComboBox3_Text=\r\nGrid.Font.Size=9\r\n\r\n"
                              "[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=a\r\n";
    const std::vector<FailureCase> cases = {
        { "read-only before the save", "", "", false },
        { "read-only while the properties are read", "get SB_MyBut1.Caption", "", false },
        { "writable again before the rewrite", "get SB_MyBut1.Caption", "get SB_MyBut1.Visible", true },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree { FolderItem("wd") };
        ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(tree.path("wd").c_str(), 0777), 0);
        const std::string path = tree.path("wd/Kelvane.ini");

        const ChildResult child = RunAsNobody([&] {
            ChildChecks checks;
            WriteBytes(path, original);
            FakeProperties properties = mainWindow();
            TIniPropStorage storage = mainStorage(path);
            storage.AddStoredValue("Grid.Font.Size");
            storage.Restore(properties);
            properties.setText("CB_Files.Checked", "0");
            properties.setList("ComboBox1.Items", { "a" });
            storage.SetStoredValue("Grid.Font.Size", "9");
            const std::string lockAt = c.lockAt;
            const std::string unlockAt = c.unlockAt;
            if (lockAt.empty())
                checks.expect(::chmod(path.c_str(), 0444) == 0, "chmod before");
            properties.onEvent = [&](const std::string& event) {
                if (event == lockAt)
                    checks.expect(::chmod(path.c_str(), 0444) == 0, "chmod during");
                if (event == unlockAt)
                    checks.expect(::chmod(path.c_str(), 0644) == 0, "chmod back");
            };
            std::vector<std::string> events;
            storage.OnSavingProperties = [&events] { events.push_back("saving"); };
            storage.OnSaveProperties = [&events] { events.push_back("saved"); };
            storage.Save(properties);
            checks.expect(events == std::vector<std::string> { "saving", "saved" }, "both events");
            checks.expect(ReadBytes(path) == (c.written ? saved : original), "file content");
            return checks.result();
        });
        EXPECT_EQ(child.exitCode, 0) << child.err;
        EXPECT_EQ(FolderNames(tree.path("wd")), std::vector<std::string> { "Kelvane.ini" });
    }
}

// ---- The window's own keys, the file's place ----

TEST(StorageOwnKeys, ReadAndWrittenInTheStoragesSection)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    WriteBytes(path, "[FormOptions]\nWindowStateMaximized=1\n[Form]\nNotNumber=yes\nNumber= 12 \n");
    TIniPropStorage storage = mainStorage(path);

    EXPECT_FALSE(storage.ReadBoolean("WindowStateMaximized", false));
    EXPECT_TRUE(storage.ReadBoolean("NotNumber", true));
    EXPECT_FALSE(storage.ReadBoolean("NotNumber", false));
    EXPECT_EQ(storage.ReadInteger("NotNumber", 4), 4);
    EXPECT_EQ(storage.ReadInteger("number", 4), 12);
    EXPECT_EQ(storage.ReadString("Missing", "default"), "default");

    const std::string head = "[FormOptions]\r\nWindowStateMaximized=1\r\n\r\n[Form]\r\nNotNumber=yes\r\nNumber=12\r\n";
    EXPECT_TRUE(storage.WriteString("MyBut2_SearchText", " *.c; *.h "));
    EXPECT_EQ(ReadBytes(path), head + "MyBut2_SearchText= *.c; *.h \r\n"); // written unchanged
    EXPECT_EQ(storage.ReadString("MyBut2_SearchText", ""), "*.c; *.h");
    EXPECT_TRUE(storage.WriteInteger("Count", -7));
    EXPECT_TRUE(storage.WriteBoolean("WindowStateMaximized", false));
    // Each write reads the file anew, and reading trims.
    EXPECT_EQ(ReadBytes(path), head + "MyBut2_SearchText=*.c; *.h\r\nCount=-7\r\nWindowStateMaximized=0\r\n");
}

TEST(StorageOwnKeys, TwoStoragesSeeEachOthersWrites)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    FakeProperties main = mainWindow();
    FakeProperties options;
    options.add("CB_Load_ComboBoxes.Checked", Kind::Boolean, "1");
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "CB_Files.Checked";
    TIniPropStorage optionsStorage;
    optionsStorage.IniFileName = path;
    optionsStorage.IniSection = "FormOptions";
    optionsStorage.SessionProperties = "CB_Load_ComboBoxes.Checked";

    storage.Restore(main);
    optionsStorage.Restore(options);
    EXPECT_TRUE(storage.WriteString("ComboBox1_Text", "/srv"));
    optionsStorage.Save(options);
    storage.Save(main);
    EXPECT_EQ(storage.ReadString("ComboBox1_Text", ""), "/srv");
    EXPECT_EQ(ReadBytes(path),
        "[Form]\r\nComboBox1_Text=/srv\r\nCB_Files_Checked=1\r\n\r\n[FormOptions]\r\nCB_Load_ComboBoxes_Checked=1\r\n");
}

TEST(StorageFilePlace, TheBareFileNameIsLookedUpInTheWorkingFolderAtEachAccess)
{
    TempTree tree { FolderItem("one"), FolderItem("two") };
    TIniPropStorage storage;
    storage.IniSection = "Form";
    ASSERT_EQ(storage.IniFileName, "Kelvane.ini");
    {
        ScopedWorkingFolder inOne(tree.path("one"));
        EXPECT_TRUE(storage.WriteString("k", "1"));
    }
    {
        ScopedWorkingFolder inTwo(tree.path("two"));
        EXPECT_EQ(storage.ReadString("k", "default"), "default");
        EXPECT_TRUE(storage.WriteString("k", "2"));
    }
    EXPECT_EQ(ReadBytes(tree.path("one/Kelvane.ini")), "[Form]\r\nk=1\r\n");
    EXPECT_EQ(ReadBytes(tree.path("two/Kelvane.ini")), "[Form]\r\nk=2\r\n");
}

// ---- Size ----

TEST(StorageLargeList, AListOfTwoHundredThousandEntriesIsSavedAndRestored)
{
    std::vector<std::string> history;
    for (int i = 0; i < 200000; ++i)
        history.push_back("/home/user/folder" + std::to_string(i));
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    FakeProperties properties = mainWindow();
    TIniPropStorage storage = mainStorage(path);
    storage.SessionProperties = "ComboBox1.Items";
    storage.Restore(properties);
    properties.setList("ComboBox1.Items", history);
    storage.Save(properties);

    FakeProperties next = mainWindow();
    TIniPropStorage nextStorage = mainStorage(path);
    nextStorage.SessionProperties = "ComboBox1.Items";
    nextStorage.Restore(next);
    EXPECT_TRUE(next.list("ComboBox1.Items") == history);
    EXPECT_EQ(next.list("ComboBox1.Items").size(), history.size());
}

} // namespace
} // namespace kelvane
