#include "places/special_folders.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::TreeItem;

/// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    EnvironmentGuard(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

/// Tree items built field by field: the fixture's aggregate has more members than a test needs to name.
TreeItem folderItem(const std::string& path)
{
    TreeItem item;
    item.path = path;
    return item;
}

TreeItem fileItem(const std::string& path, const std::string& content)
{
    TreeItem item;
    item.path = path;
    item.content = content;
    return item;
}

bool isFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The system folders exist or not depending on the machine; the expectation follows what is there.
std::string ifFolder(const std::string& path) { return isFolder(path) ? path : std::string(); }

class SpecialFolders : public ::testing::Test {
protected:
    void SetUp() override { EnvironmentGuard::set("HOME", home.root()); }

    void writeUserDirs(const std::string& configFolder, const std::string& content)
    {
        home.add(fileItem(configFolder + "/user-dirs.dirs", content));
    }

    EnvironmentGuard environment { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" };
    TempTree home;
};

TEST_F(SpecialFolders, MapsEachCsidlToItsFolderUnderTheDefaults)
{
    for (const char* folder : { "Desktop/", "Documents/", ".local/share/RecentDocuments/", ".local/share/applications/",
             ".config/", ".cache/" })
        home.add(folderItem(folder));

    const struct {
        int csidl;
        std::string expected;
    } cases[] = {
        { CSIDL_DESKTOP, home.path("Desktop") },
        { CSIDL_PERSONAL, home.path("Documents") },
        { CSIDL_FAVORITES, "" },
        { CSIDL_RECENT, home.path(".local/share/RecentDocuments") },
        { CSIDL_STARTMENU, home.path(".local/share/applications") },
        { CSIDL_COMMON_STARTMENU, ifFolder("/usr/share/applications") },
        { CSIDL_COMMON_DESKTOPDIRECTORY, "" },
        { CSIDL_APPDATA, home.path(".config") },
        { CSIDL_INTERNET_CACHE, home.path(".cache") },
        { CSIDL_WINDOWS, ifFolder("/usr") },
        { CSIDL_PROGRAM_FILES, ifFolder("/opt") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("CSIDL " + std::to_string(c.csidl));
        EXPECT_EQ(GetSpecialFolderPath(c.csidl), c.expected);
    }
}

TEST_F(SpecialFolders, FollowsAbsoluteXdgBaseVariables)
{
    home.add(folderItem("elsewhere/data/RecentDocuments/"));
    home.add(folderItem("elsewhere/data/applications/"));
    home.add(folderItem("elsewhere/config/"));
    home.add(folderItem("elsewhere/cache/"));
    // The defaults exist too, so that a lookup that ignores the variables still finds something.
    home.add(folderItem(".local/share/RecentDocuments/"));
    home.add(folderItem(".local/share/applications/"));
    home.add(folderItem(".config/"));
    home.add(folderItem(".cache/"));
    EnvironmentGuard::set("XDG_DATA_HOME", home.path("elsewhere/data"));
    EnvironmentGuard::set("XDG_CONFIG_HOME", home.path("elsewhere/config"));
    EnvironmentGuard::set("XDG_CACHE_HOME", home.path("elsewhere/cache"));

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_RECENT), home.path("elsewhere/data/RecentDocuments"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_STARTMENU), home.path("elsewhere/data/applications"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.path("elsewhere/config"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_INTERNET_CACHE), home.path("elsewhere/cache"));
}

TEST_F(SpecialFolders, IgnoresRelativeXdgBaseVariables)
{
    home.add(folderItem(".local/share/applications/"));
    home.add(folderItem(".config/"));
    home.add(folderItem(".cache/"));
    EnvironmentGuard::set("XDG_DATA_HOME", "data");
    EnvironmentGuard::set("XDG_CONFIG_HOME", "config");
    EnvironmentGuard::set("XDG_CACHE_HOME", "cache");

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_STARTMENU), home.path(".local/share/applications"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.path(".config"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_INTERNET_CACHE), home.path(".cache"));
}

TEST_F(SpecialFolders, ReadsDesktopAndDocumentsFromUserDirs)
{
    // Every folder a case might name exists, so each result shows which line was taken, not what exists.
    for (const char* folder : { "Desktop/", "Documents/", "Schreibtisch/", "Dokumente/", "Right/", "Wrong/", "My Desk/",
             "Say \"hi\"/", "abs/desk/", "abs/docs/" })
        home.add(folderItem(folder));
    const std::string root = home.root();

    const struct {
        const char* name;
        std::string content;
        std::string desktop;
        std::string documents;
    } cases[] = {
        { "as xdg-user-dirs writes it",
            "# This file is written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
            root + "/Schreibtisch", root + "/Dokumente" },
        { "absolute paths", "XDG_DESKTOP_DIR=\"" + root + "/abs/desk\"\nXDG_DOCUMENTS_DIR=\"" + root + "/abs/docs\"\n",
            root + "/abs/desk", root + "/abs/docs" },
        { "commented-out lines are skipped",
            "#XDG_DESKTOP_DIR=\"$HOME/Wrong\"\n  # "
            "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\nXDG_DESKTOP_DIR=\"$HOME/Right\"\n",
            root + "/Right", root + "/Documents" },
        { "the last assignment wins", "XDG_DESKTOP_DIR=\"$HOME/Wrong\"\nXDG_DESKTOP_DIR=\"$HOME/Right\"\n",
            root + "/Right", root + "/Documents" },
        { "blanks and escaped quotes inside quotes",
            "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Say \\\"hi\\\"\"\n", root + "/My Desk",
            root + "/Say \"hi\"" },
        { "unquoted value with a trailing comment", "XDG_DESKTOP_DIR=$HOME/Right # mine\n", root + "/Right",
            root + "/Documents" },
        { "$HOME alone is the home folder", "XDG_DESKTOP_DIR=\"$HOME\"\n", root, root + "/Documents" },
        { "a relative value is ignored", "XDG_DESKTOP_DIR=\"Wrong\"\n", root + "/Desktop", root + "/Documents" },
        { "another variable is not $HOME", "XDG_DESKTOP_DIR=\"$HOMEWrong\"\n", root + "/Desktop", root + "/Documents" },
        { "an unterminated quote is ignored", "XDG_DESKTOP_DIR=\"$HOME/Wrong\n", root + "/Desktop",
            root + "/Documents" },
        { "other keys do not match", "XDG_DESKTOP_DIRX=\"$HOME/Wrong\"\nXXDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n",
            root + "/Desktop", root + "/Documents" },
        { "an empty file", "", root + "/Desktop", root + "/Documents" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeUserDirs(".config", c.content);
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), c.desktop);
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), c.documents);
    }
}

TEST_F(SpecialFolders, DefaultsWhenUserDirsIsMissing)
{
    home.add(folderItem("Desktop/"));
    home.add(folderItem("Documents/"));

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), home.path("Desktop"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), home.path("Documents"));
}

TEST_F(SpecialFolders, ReadsUserDirsFromXdgConfigHome)
{
    home.add(folderItem("Right/"));
    home.add(folderItem("Wrong/"));
    writeUserDirs(".config", "XDG_DESKTOP_DIR=\"$HOME/Wrong\"\n");
    writeUserDirs("conf", "XDG_DESKTOP_DIR=\"$HOME/Right\"\n");
    EnvironmentGuard::set("XDG_CONFIG_HOME", home.path("conf"));

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), home.path("Right"));
}

TEST_F(SpecialFolders, ConfiguredFolderThatDoesNotExistIsEmpty)
{
    // ~/Desktop exists, but the configured desktop does not: there is no desktop, not a fallback to ~/Desktop.
    home.add(folderItem("Desktop/"));
    writeUserDirs(".config", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), "");
}

TEST_F(SpecialFolders, MissingFoldersAreEmptyAndNotCreated)
{
    for (const int csidl :
        { CSIDL_DESKTOP, CSIDL_PERSONAL, CSIDL_RECENT, CSIDL_STARTMENU, CSIDL_APPDATA, CSIDL_INTERNET_CACHE }) {
        SCOPED_TRACE("CSIDL " + std::to_string(csidl));
        EXPECT_EQ(GetSpecialFolderPath(csidl), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.root()));
}

TEST_F(SpecialFolders, FileInPlaceOfFolderIsEmpty)
{
    home.add(fileItem("Desktop", "not a folder"));
    home.add(fileItem(".cache", "not a folder"));

    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), "");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_INTERNET_CACHE), "");
}

TEST_F(SpecialFolders, UnknownCsidlIsEmpty)
{
    for (const char* folder : { "Desktop/", "Documents/", ".config/", ".cache/" })
        home.add(folderItem(folder));

    for (const int csidl : { -1, 1, 2, 7, 9, 16, 27, 35, 37, 39, 1000 }) {
        SCOPED_TRACE("CSIDL " + std::to_string(csidl));
        EXPECT_EQ(GetSpecialFolderPath(csidl), "");
    }
}

TEST_F(SpecialFolders, UsesThePasswordEntryWhenHomeIsUnsetOrEmpty)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string passwordHome = entry->pw_dir;
    if (!isFolder(passwordHome))
        GTEST_SKIP() << "the account's home folder " << passwordHome << " does not exist";

    // "$HOME" alone names the home folder itself, which exists, so the result shows which home was used.
    writeUserDirs("conf", "XDG_DESKTOP_DIR=\"$HOME\"\n");
    EnvironmentGuard::set("XDG_CONFIG_HOME", home.path("conf"));

    for (const std::optional<std::string>& homeValue :
        { std::optional<std::string>(), std::optional<std::string>("") }) {
        SCOPED_TRACE(homeValue ? "HOME empty" : "HOME unset");
        if (homeValue)
            EnvironmentGuard::set("HOME", *homeValue);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), passwordHome);
    }
}

} // namespace
} // namespace kelvane
