// How folder texts are compared: keys with a trailing "/", the 'Filter name' folders, and which system folders lie
// directly inside a base folder.

#include "engine/folder_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/search_request.h"

namespace kelvane {
namespace {

TEST(FolderKeys, AFolderNamedWithOrWithoutItsSlashIsTheSameFolderButNotInAnotherCase)
{
    struct Case {
        const char* text;
        const char* folder;
        bool same;
    };
    const std::vector<Case> cases {
        { "/home/u/Recent", "/home/u/Recent", true },
        { "/home/u/Recent/", "/home/u/Recent", true },
        { "/home/u/Recent", "/home/u/Recent/", true },
        { "/home/u/recent", "/home/u/Recent", false },
        { "/home/u/Recent//", "/home/u/Recent", false },
        { " /home/u/Recent", "/home/u/Recent", false },
        { "/home/u", "/home/u/Recent", false },
        // A folder the system lacks matches nothing, an empty base included.
        { "", "", false },
        { "/", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " against " + c.folder);
        EXPECT_EQ(IsSameFolder(c.text, c.folder), c.same);
    }
    EXPECT_EQ(FolderKey(""), "");
    EXPECT_EQ(FolderKey("/a"), "/a/");
    EXPECT_EQ(FolderKey("/a/"), "/a/");
}

TEST(FolderKeys, FilterNameModeAppliesInTheRecentFoldersWhenAllowed)
{
    TSearchLocations places;
    places.Recent = "/home/u/.local/share/RecentDocuments";
    places.OfficeRecent = "/home/u/.config/Microsoft/Office/Recent";
    places.Desktop = "/home/u/Desktop";
    EXPECT_TRUE(FilterNameModeFor(places.Recent, places, true));
    EXPECT_TRUE(FilterNameModeFor(places.Recent + "/", places, true));
    EXPECT_TRUE(FilterNameModeFor(places.OfficeRecent, places, true));
    EXPECT_FALSE(FilterNameModeFor(places.Recent, places, false));
    EXPECT_FALSE(FilterNameModeFor(places.Desktop, places, true));
    // Without an Office recent folder an empty base is no Recent folder.
    places.OfficeRecent.clear();
    EXPECT_FALSE(FilterNameModeFor("", places, true));
}

TEST(FolderKeys, PathsAreMadeAbsoluteAndCleanedWithoutTouchingTheDisk)
{
    struct Case {
        const char* path;
        const char* clean;
    };
    for (const Case& c : std::vector<Case> { { "/usr", "/usr" }, { "/usr/", "/usr" }, { "//usr//lib/.", "/usr/lib" },
             { "/usr/lib/..", "/usr" }, { "/..", "/" }, { "/../../etc", "/etc" }, { "", "/work" }, { ".", "/work" },
             { "sub/../x", "/work/x" }, { "..", "/" }, { "/", "/" } }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AbsoluteCleanPath(c.path, "/work"), c.clean);
    }
}

TEST(FolderKeys, AnExclusionIsOfferedForASystemFolderDirectlyInsideTheBase)
{
    struct Case {
        const char* candidate;
        const char* base;
        const char* working;
        bool inside;
    };
    const std::vector<Case> cases {
        { "/usr", "/", "/tmp", true },
        { "/opt", "/", "/tmp", true },
        { "/usr", "/home", "/tmp", false },
        // Only directly inside: not the base itself, not deeper.
        { "/usr", "/usr", "/tmp", false },
        { "/usr/lib", "/", "/tmp", false },
        { "/usr/lib", "/usr", "/tmp", true },
        // The base as typed: with its slash, with "." and "..", relative to the working folder.
        { "/usr", "//", "/tmp", true },
        { "/usr", "/home/..", "/tmp", true },
        { "/usr", "..", "/tmp", true },
        { "/usr", "", "/", true },
        { "/usr", ".", "/", true },
        // Letter case counts, as in file names.
        { "/Usr/lib", "/usr", "/tmp", false },
        { "/usr/lib", "/USR", "/tmp", false },
        { "/usrx", "/usr", "/tmp", false },
        // A folder this system lacks is offered nowhere.
        { "", "/", "/tmp", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " in '" + c.base + "' from " + c.working);
        EXPECT_EQ(LiesDirectlyInside(c.candidate, c.base, c.working), c.inside);
    }
}

} // namespace
} // namespace kelvane
