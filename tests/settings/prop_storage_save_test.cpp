// The session-property storage saves a section: the bytes of a first run and of each rewrite, list sections,
// entries that cannot inject keys, saves written whole or not at all, and a list of a few hundred thousand entries.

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
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ChildChecks;
using testing::ChildResult;
using testing::FolderItem;
using testing::FolderNames;
using testing::ReadBytes;
using testing::RunAsNobody;
using testing::TempTree;
using testing::WriteBytes;
using Kind = TPropertyAccess::Kind;

using namespace prop_storage_test;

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

// One start file (none when `bytes` is empty) in two folders: "one" for values written one by one, "batch" for the
// same values written in one rewrite.
struct TwinFiles {
    explicit TwinFiles(const std::optional<std::string>& bytes)
    {
        if (bytes) {
            WriteBytes(onePath, *bytes);
            WriteBytes(batchPath, *bytes);
        }
    }
    TempTree tree { FolderItem("one"), FolderItem("batch") };
    const std::string onePath = tree.path("one/Kelvane.ini");
    const std::string batchPath = tree.path("batch/Kelvane.ini");
};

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
        const TwinFiles files(bytes);
        const std::string& onePath = files.onePath;
        const std::string& batchPath = files.batchPath;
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

        testing::RewriteWatch watch(files.tree.path("batch"), "Kelvane.ini");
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
            const TwinFiles files(bytes);
            const std::string& onePath = files.onePath;
            const std::string& batchPath = files.batchPath;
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
            testing::RewriteWatch watch(files.tree.path("batch"), "Kelvane.ini");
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
