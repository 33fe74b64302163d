// The window's own keys in the storage's section, and the settings file looked up in the working folder at each
// access.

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
#include "settings/ini_file.h"
#include "settings_files.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::FolderItem;
using testing::ReadBytes;
using testing::ScopedWorkingFolder;
using testing::TempTree;
using testing::WriteBytes;
using Kind = TPropertyAccess::Kind;

using namespace prop_storage_test;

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

} // namespace
} // namespace kelvane
