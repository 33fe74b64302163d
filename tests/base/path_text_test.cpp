#include "base/path_text.h"

#include <string>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(WithTrailingSlash, AddsOneSlashWhenMissing)
{
    EXPECT_EQ(WithTrailingSlash("/tmp"), "/tmp/");
    EXPECT_EQ(WithTrailingSlash("/tmp/"), "/tmp/");
    EXPECT_EQ(WithTrailingSlash(""), "/");
}

TEST(WithoutTrailingSlash, DropsEverySlashAtTheEndButTheRoot)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        { "/media/usb/", "/media/usb" },
        { "/media/usb///", "/media/usb" },
        { "/media/usb", "/media/usb" },
        { "relative/", "relative" },
        { "/", "/" },
        { "///", "/" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutTrailingSlash(c.path), c.expected) << c.path;
}

TEST(JoinPath, PutsOneSlashBetweenFolderAndName)
{
    EXPECT_EQ(JoinPath("/home/me", ".config"), "/home/me/.config");
    EXPECT_EQ(JoinPath("/home/me/", ".config"), "/home/me/.config");
    EXPECT_EQ(JoinPath("/", "Trash"), "/Trash");
    EXPECT_EQ(JoinPath("", "Trash"), "/Trash");
    EXPECT_EQ(JoinPath("/a", "b/c"), "/a/b/c");
}

} // namespace
} // namespace kelvane
