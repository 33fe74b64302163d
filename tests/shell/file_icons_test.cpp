#include "shell/file_icons.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPixmap>
#include <QString>
#include <QStyle>

#include <fcntl.h>
#include <sys/stat.h>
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

// ---- Entries that are no regular files ----

std::string byName(const char* name)
{
    return QMimeDatabase()
        .mimeTypeForFile(QString::fromLatin1(name), QMimeDatabase::MatchExtension)
        .name()
        .toStdString();
}

std::string typeOf(const std::string& path, bool followLink)
{
    return MimeTypeByContent(path, followLink).name().toStdString();
}

TEST_F(FileIcons, WhatIsNoRegularFileIsTypedByItsNameAlone)
{
    for (const testing::TreeItem& item :
        { testing::FifoItem("pipe"), testing::FifoItem("pipe.desktop"), testing::SocketItem("sock.lnk"),
            testing::LinkItem("runlink", "run"), testing::LinkItem("gone.desktop", "nowhere") })
        tree.add(item);
    const struct {
        const char* name;
        bool followLink;
        std::string type;
    } cases[] = {
        { "pipe", false, byName("pipe") },
        { "pipe", true, byName("pipe") },
        { "pipe.desktop", false, "application/x-desktop" },
        { "sock.lnk", false, byName("sock.lnk") },
        { "gone.desktop", true, "application/x-desktop" },
        // A link in the last name is typed by its name, unless it is to be followed.
        { "runlink", false, byName("runlink") },
        { "runlink", true, "application/x-shellscript" },
        // The check of the check: a regular file is typed by its content.
        { "run", false, "application/x-shellscript" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.followLink ? " followed" : ""));
        EXPECT_EQ(typeOf(tree.path(c.name), c.followLink), c.type);
    }
    EXPECT_NE(byName("runlink"), "application/x-shellscript");
    EXPECT_EQ(typeOf("/dev/null", true), byName("null"));
    // The grid's icon of a FIFO that looks like a program or a desktop entry comes without waiting for a writer.
    EXPECT_FALSE(SmallIconForEntry(tree.path("pipe"), false, "", true).isNull());
    EXPECT_FALSE(SmallIconForEntry(tree.path("pipe.desktop"), false, ".desktop", false).isNull());
}

// Another process puts FIFOs and files in turn at the path of a result while the window chooses the result's icon,
// over and over. The window's thread must never be caught in the open of a FIFO, which would wait for a writer for
// good. Should it be caught, a helper opens the FIFOs for writing after a while, which frees it, and the test fails.
TEST_F(FileIcons, AFileSwappedForAFifoNeverStopsTheIconLookUp)
{
    const std::string path = tree.path("swapped");
    std::atomic<bool> done { false };
    std::atomic<bool> freed { false };
    std::mutex fifosLock;
    std::vector<std::string> fifos; // every FIFO made, under a name of its own too

    std::thread swapper([&] {
        for (int round = 0; !done.load(); ++round) {
            const std::string next = tree.path("next");
            if (round % 2 == 0) {
                const std::string kept = tree.path("fifo" + std::to_string(round));
                if (::mkfifo(kept.c_str(), 0644) != 0 || ::link(kept.c_str(), next.c_str()) != 0)
                    continue;
                const std::lock_guard<std::mutex> guard(fifosLock);
                fifos.push_back(kept);
            } else {
                const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
                if (fd < 0)
                    continue;
                (void)!::write(fd, kShellScript, sizeof kShellScript - 1);
                ::close(fd);
            }
            ::rename(next.c_str(), path.c_str());
        }
    });
    std::thread rescuer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < giveUp)
                continue;
            const std::lock_guard<std::mutex> guard(fifosLock);
            for (const std::string& fifo : fifos) {
                // Succeeds only while a reader has the FIFO open, as one caught in its open has.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    freed = true;
                    ::close(fd);
                }
            }
        }
    });

    int programs = 0;
    for (int i = 0; i < 3000; ++i) {
        // A name without an extension marked executable, and a desktop entry: the two that are typed by content.
        const bool asProgram = i % 2 == 0;
        const QIcon icon = SmallIconForEntry(path, false, asProgram ? "" : ".desktop", asProgram);
        EXPECT_FALSE(icon.isNull());
        programs += asProgram && typeOf(path, false) == "application/x-shellscript";
    }
    done = true;
    swapper.join();
    rescuer.join();
    EXPECT_FALSE(freed.load()) << "the icon look-up was caught in the open of a FIFO";
    // The check of the check: the swaps went on during the look-ups, and files were read between them.
    EXPECT_GT(programs, 0);
    EXPECT_GT(fifos.size(), 10u);
}

} // namespace
} // namespace kelvane
