#include "shell/file_icons.h"

#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStyle>

#include <unistd.h>

#include "gui_app.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FolderItem;
using testing::WithMode;

constexpr char kShellScript[] = "#!/bin/sh\necho hello\n";

class FileIcons : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        ClearSmallIconCache();
        for (const testing::TreeItem& item : { ContentItem("notes.txt", "text"), ContentItem("other.txt", "more"),
                 FolderItem("folder"), ContentItem("app.desktop", "[Desktop Entry]\nType=Application\nExec=x\n"),
                 WithMode(ContentItem("run", kShellScript), 0755),
                 // A script that is not executable is told by its name alone, which says text.
                 ContentItem("script.txt", kShellScript), ContentItem("data.unknownext", "x") })
            tree.add(item);
    }
    void TearDown() override { ClearSmallIconCache(); }

    testing::TempTree tree;
};

/// An icon theme of a few 16-pixel icons in a temporary folder, in force for the life of the object.
class TemporaryIconTheme {
public:
    TemporaryIconTheme(testing::TempTree& tree, std::initializer_list<const char*> names)
        : m_searchPaths(QIcon::themeSearchPaths())
        , m_themeName(QIcon::themeName())
    {
        tree.add(ContentItem("icons/kelvane-test/index.theme",
            "[Icon Theme]\nName=kelvane-test\nDirectories=16x16/mimetypes\n\n"
            "[16x16/mimetypes]\nSize=16\nType=Fixed\n"));
        tree.add(FolderItem("icons/kelvane-test/16x16/mimetypes"));
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        for (const char* name : names) {
            const QString file
                = QString::fromStdString(tree.path("icons/kelvane-test/16x16/mimetypes/") + name + ".png");
            if (!image.save(file))
                ADD_FAILURE() << "cannot write " << file.toStdString();
        }
        QIcon::setThemeSearchPaths({ QString::fromStdString(tree.path("icons")) });
        QIcon::setThemeName(QStringLiteral("kelvane-test"));
        ClearSmallIconCache();
    }
    ~TemporaryIconTheme()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        ClearSmallIconCache();
    }
    TemporaryIconTheme(const TemporaryIconTheme&) = delete;
    TemporaryIconTheme& operator=(const TemporaryIconTheme&) = delete;

private:
    QStringList m_searchPaths;
    QString m_themeName;
};

TEST_F(FileIcons, AFileAFolderAndADesktopEntryAlwaysGetAnIcon)
{
    for (const char* name : { "notes.txt", "folder", "app.desktop", "run", "data.unknownext" }) {
        SCOPED_TRACE(name);
        QIcon icon;
        LoadSmallFileIcon(icon, tree.path(name));
        EXPECT_FALSE(icon.isNull());
        EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    }
}

TEST_F(FileIcons, APathThatIsNoFileOrFolderLeavesTheIconAlone)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::blue);
    for (const std::string& path : { tree.path("missing.txt"), std::string(), tree.path("notes.txt/below") }) {
        SCOPED_TRACE(path);
        QIcon icon(pixmap);
        const qint64 before = icon.cacheKey();
        LoadSmallFileIcon(icon, path);
        EXPECT_EQ(icon.cacheKey(), before);
    }
}

TEST_F(FileIcons, TheThemeIconOfTheTypeThenOfItsGenericTypeThenTheStyles)
{
    TemporaryIconTheme theme(tree, { "text-plain", "folder", "text-x-generic", "application-x-shellscript" });
    const struct {
        const char* name;
        const char* iconName; // empty: the style's icon
    } cases[] = {
        { "notes.txt", "text-plain" },
        // The name decides for an ordinary file: its content is not read.
        { "script.txt", "text-plain" },
        // An executable is told by its content.
        { "run", "application-x-shellscript" },
        // application/x-desktop has no icon of its own here, its generic type has one.
        { "app.desktop", "text-x-generic" },
        // inode/directory's own icon is missing, its generic one is "folder".
        { "folder", "folder" },
        // Neither application-octet-stream nor application-x-generic exists in the theme: the style's file icon,
        // which the style itself takes from the theme's text-x-generic.
        { "data.unknownext", "text-x-generic" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QIcon icon;
        LoadSmallFileIcon(icon, tree.path(c.name));
        EXPECT_EQ(icon.name().toStdString(), c.iconName);
        EXPECT_FALSE(icon.isNull());
    }
}

TEST_F(FileIcons, FilesOfOneTypeShareOneCachedIcon)
{
    // Without an icon theme every type falls back to the style, which makes a new icon on every call; equal keys
    // below therefore come from the cache.
    ASSERT_NE(QApplication::style()->standardIcon(QStyle::SP_FileIcon).cacheKey(),
        QApplication::style()->standardIcon(QStyle::SP_FileIcon).cacheKey());

    const QIcon first = SmallIconForEntry(tree.path("notes.txt"), false, ".txt", false);
    const QIcon second = SmallIconForEntry(tree.path("other.txt"), false, ".txt", false);
    // A name-typed entry needs no file.
    const QIcon third = SmallIconForEntry("/nowhere/readme.TXT", false, ".TXT", false);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.cacheKey(), third.cacheKey());
    EXPECT_NE(
        first.cacheKey(), SmallIconForEntry(tree.path("data.unknownext"), false, ".unknownext", false).cacheKey());

    ClearSmallIconCache();
    EXPECT_NE(SmallIconForEntry(tree.path("notes.txt"), false, ".txt", false).cacheKey(), first.cacheKey());
}

TEST_F(FileIcons, ACachedIconThatTheThemeLostIsChosenAgain)
{
    TemporaryIconTheme theme(tree, { "text-plain", "text-x-generic" });
    EXPECT_EQ(SmallIconForEntry(tree.path("notes.txt"), false, ".txt", false).name().toStdString(), "text-plain");

    ASSERT_EQ(::unlink(tree.path("icons/kelvane-test/16x16/mimetypes/text-plain.png").c_str()), 0);
    // Qt reads a theme again when its name is set anew.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setThemeName(QStringLiteral("kelvane-test"));
    const QIcon icon = SmallIconForEntry(tree.path("other.txt"), false, ".txt", false);
    EXPECT_EQ(icon.name().toStdString(), "text-x-generic");
    EXPECT_FALSE(icon.isNull());
}

} // namespace
} // namespace kelvane
