#include "shell/file_mime_data.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMimeData>
#include <QStringList>

#include "gui_app.h"
#include "working_folder.h"

namespace kelvane {
namespace {

TEST(FileMimeData, EveryTypeHoldsThePathsBytesAsFileManagersWriteThem)
{
    testing::EnsureApplication();
    const std::vector<std::string> paths { "/tmp/a b.txt", "/tmp/caf\xE9.txt", "/tmp/100%/x#?~-_.txt" };
    const QByteArray uris[]
        = { "file:///tmp/a%20b.txt", "file:///tmp/caf%E9.txt", "file:///tmp/100%25/x%23%3F~-_.txt" };

    std::unique_ptr<QMimeData> drag(NewFileListMimeData(paths, FileListUse::Drag));
    EXPECT_EQ(drag->formats(),
        QStringList({ QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
            QStringLiteral("x-special/gnome-copied-files") }));
    EXPECT_EQ(drag->data(QStringLiteral("text/uri-list")), uris[0] + "\r\n" + uris[1] + "\r\n" + uris[2] + "\r\n");
    EXPECT_EQ(
        drag->data(QStringLiteral("text/plain")), QByteArray("/tmp/a b.txt\n/tmp/caf\xE9.txt\n/tmp/100%/x#?~-_.txt"));
    EXPECT_EQ(drag->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + uris[0] + "\n" + uris[1] + "\n" + uris[2]);

    // On the clipboard KDE learns besides that the files are copied, not cut.
    std::unique_ptr<QMimeData> copy(NewFileListMimeData(paths, FileListUse::Clipboard));
    EXPECT_EQ(copy->formats().size(), 4);
    EXPECT_EQ(copy->data(QStringLiteral("application/x-kde-cutselection")), "0");
    EXPECT_EQ(copy->data(QStringLiteral("text/uri-list")), drag->data(QStringLiteral("text/uri-list")));

    std::unique_ptr<QMimeData> none(NewFileListMimeData({}, FileListUse::Clipboard));
    EXPECT_TRUE(none->formats().isEmpty());
}

TEST(FileMimeData, RelativePathsBecomeAbsoluteForAFileManager)
{
    testing::EnsureApplication();
    const testing::ScopedWorkingFolder here("/usr");
    std::unique_ptr<QMimeData> data(NewFileListMimeData({ "share/x y" }, FileListUse::Drag));
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), "file:///usr/share/x%20y\r\n");
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), "/usr/share/x y");
}

TEST(FileMimeData, PathListIsThePathsSeparatedByLineFeedsWithNothingAdded)
{
    testing::EnsureApplication();
    std::unique_ptr<QMimeData> data(NewPathListMimeData({ "/a/b", "rel/c\xFF", "/d\ne" }));
    EXPECT_EQ(data->formats(), QStringList { QStringLiteral("text/plain") });
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray("/a/b\nrel/c\xFF\n/d\ne"));
    std::unique_ptr<QMimeData> one(NewPathListMimeData({ "/only" }));
    EXPECT_EQ(one->data(QStringLiteral("text/plain")), "/only");
}

} // namespace
} // namespace kelvane
