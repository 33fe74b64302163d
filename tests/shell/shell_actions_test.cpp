/*
 * Drives ShellOpenPath with the launcher exchanged for a recorder, so that the tests see which
 * URLs, items and programs would have gone to the desktop. The fixture sets up a temporary desktop
 * with a recording editor and installs its launcher; some tests put another one over it, to run
 * the real Qt or D-Bus call up to the point where it leaves the process. URLs are compared in
 * their encoded form, which shows a file name's exact bytes. Several tests also check that no busy
 * cursor is left behind.
 */
#include "shell/shell_actions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include "gui_app.h"
#include "shell/file_manager.h"
#include "shell_test_support.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FifoItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::RecordingLauncher;
using testing::ScopedLauncher;
using testing::TemporaryDesktop;

/// Takes the URLs that QDesktopServices would hand to the desktop for the "file" scheme.
class FileUrlCatcher : public QObject {
    Q_OBJECT
public:
    // The registration holds for the whole process, so the destructor takes it back before other
    // tests run. Qt finds the slot by the text "openFile", so the two names must change together.
    FileUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile"); }
    ~FileUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<QUrl> opened;

public Q_SLOTS:
    // Runs within QDesktopServices::openUrl, on the same thread, so a test can look at `opened`
    // right after the call without an event loop.
    void openFile(const QUrl& url) { opened.push_back(url); }
};

/// The tree's root is a plain temporary folder name, so its URL form is its own text.
std::string fileUrl(const testing::TempTree& tree, const std::string& encodedRelative)
{
    // The relative part must come percent-encoded. An empty one gives the root itself, without a
    // "/" at the end.
    return "file://" + tree.root() + (encodedRelative.empty() ? "" : "/" + encodedRelative);
}

class ShellOpenPathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        // An editor is registered, so a path that must not reach it would show up as a start.
        desktop.addApplication("editor.desktop", desktop.addRecorder("editor") + " %f");
        // With this default a text file goes to the recording editor.
        desktop.setTextDefault("editor.desktop");
        // The FIFO and the dangling link end in ".txt" like the plain file, so only a look at what
        // they are can tell them apart.
        for (const testing::TreeItem& item : { ContentItem("files/plain.txt", "text"), FolderItem("files/sub dir"),
                 ContentItem("files/sub dir/inner.txt", "text"), FifoItem("files/pipe.txt"),
                 LinkItem("files/dangling.txt", "nowhere.txt") })
            desktop.tree.add(item);
        // The tests put root() into expected URLs as it is. A temporary folder with a blank in its
        // name would break them all, so it is stopped here with a clear message.
        ASSERT_EQ(QUrl::fromLocalFile(QString::fromStdString(root())).toEncoded().toStdString(), "file://" + root())
            << "the temporary folder's name must need no escaping";
    }

    std::string root() const { return desktop.tree.root(); }
    std::string path(const std::string& relative) const { return desktop.tree.path(relative); }

    // `scoped` holds a pointer to `launcher` and so must be declared after it, to be destroyed
    // first.
    TemporaryDesktop desktop;
    RecordingLauncher launcher;
    ScopedLauncher scoped { &launcher };
};

TEST_F(ShellOpenPathTest, DoesNothingForAPathThatIsNoFileOrFolderOrAnActionThatIsNotOne)
{
    // `action` is an int so that the table can also hold 3 and -1, which are cast to the enum only
    // for the call.
    const struct {
        const char* what;
        std::string path;
        int action;
    } cases[] = {
        { "missing path, open", path("files/missing.txt"), saOpen },
        { "missing path, select", path("files/missing.txt"), saSelectInExplorer },
        { "missing path, editor", path("files/missing.txt"), saOpenInNotepad },
        { "empty path", "", saOpen },
        { "dangling link", path("files/dangling.txt"), saOpen },
        { "a folder in the editor", path("files/sub dir"), saOpenInNotepad },
        { "a FIFO in the editor", path("files/pipe.txt"), saOpenInNotepad },
        { "action 3", path("files/plain.txt"), 3 },
        { "action -1", path("files/plain.txt"), -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellOpenPath(c.path, nullptr, static_cast<TShellAction>(c.action));
        EXPECT_EQ(launcher.calls(), 0u);
        // A refused call must not leave a busy cursor either.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // The same editor does start for a file, so the cases above were refused, not missed.
    ShellOpenPath(path("files/plain.txt"), nullptr, saOpenInNotepad);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].first, path("bin/editor"));
    // The "%f" of the editor's command line becomes the path, as the only argument.
    EXPECT_EQ(launcher.started[0].second, std::vector<std::string> { path("files/plain.txt") });
}

// A name is bytes, not text: "raw\xFF\xFE" is no valid UTF-8 and would be damaged by a plain
// conversion to QString. "#" and "?" must be escaped or they would start a fragment or a query,
// and a "%" of the name becomes "%25" so that it is not read as an escape.
TEST_F(ShellOpenPathTest, OpenHandsTheDesktopTheByteExactFileUrl)
{
    const struct {
        std::string name;
        std::string encoded;
    } cases[] = {
        { "plain.txt", "plain.txt" },
        { "with blank.txt", "with%20blank.txt" },
        { "b\xC3\xA9.txt", "b%C3%A9.txt" },
        { "raw\xFF\xFE.txt", "raw%FF%FE.txt" },
        { "hash#and?query%.txt", "hash%23and%3Fquery%25.txt" },
        { "folder with blank", "folder%20with%20blank" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        // The name's beginning decides what is created, so a new folder case must start with
        // "folder".
        desktop.tree.add(
            c.name.starts_with("folder") ? FolderItem("open/" + c.name) : ContentItem("open/" + c.name, "x"));
        // The recorder is shared by all cases, and the assertion below counts a single entry.
        launcher.opened.clear();
        ShellOpenPath(path("open/" + c.name), nullptr, saOpen);
        ASSERT_EQ(launcher.opened.size(), 1u);
        const QUrl& url = launcher.opened[0];
        EXPECT_EQ(url.toEncoded().toStdString(), fileUrl(desktop.tree, "open/" + c.encoded));
        EXPECT_TRUE(url.isLocalFile());
        // What a desktop decodes from the URL is the file's own bytes.
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(),
            path("open/" + c.name));
        EXPECT_TRUE(launcher.shown.empty());
    }
}

TEST_F(ShellOpenPathTest, OpenMakesARelativePathAbsolute)
{
    // "plain.txt" is looked up from this folder. The URL goes to another program with a working
    // folder of its own, so it has to be absolute.
    testing::ScopedWorkingFolder working(path("files"));
    ShellOpenPath("plain.txt", nullptr, saOpen);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toEncoded().toStdString(), fileUrl(desktop.tree, "files/plain.txt"));
}

TEST_F(ShellOpenPathTest, OpenGoesThroughTheDesktopServicesWithTheBytesIntact)
{
    // The default launcher, up to the point where Qt hands the URL to the desktop.
    ScopedLauncher real(nullptr);
    // Must exist before the call, or Qt would pass the URL on to the real desktop.
    FileUrlCatcher catcher;
    desktop.tree.add(ContentItem("files/raw\xFF.txt", "x"));

    ShellOpenPath(path("files/raw\xFF.txt"), nullptr, saOpen);

    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].toEncoded().toStdString(), fileUrl(desktop.tree, "files/raw%FF.txt"));
}

// One request with one item, and nothing opened besides: the parent folder is only the way out
// when no file manager answers.
TEST_F(ShellOpenPathTest, SelectAsksTheFileManagerForTheItemAlone)
{
    const struct {
        std::string path;
        std::string uri;
    } cases[] = {
        { path("files/plain.txt"), fileUrl(desktop.tree, "files/plain.txt") },
        { path("files/sub dir"), fileUrl(desktop.tree, "files/sub%20dir") },
        // A folder given with its trailing "/" is still selected, not opened.
        { path("files/sub dir/"), fileUrl(desktop.tree, "files/sub%20dir") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        launcher.shown.clear();
        ShellOpenPath(c.path, nullptr, saSelectInExplorer);
        ASSERT_EQ(launcher.shown.size(), 1u);
        EXPECT_EQ(launcher.shown[0].toStdString(), c.uri);
        EXPECT_TRUE(launcher.opened.empty());
    }
}

TEST_F(ShellOpenPathTest, SelectOpensTheParentFolderWhenNoFileManagerAnswers)
{
    launcher.fileManagerAnswers = false;
    const struct {
        std::string path;
        std::string parent;
    } cases[] = {
        { path("files/sub dir/inner.txt"), fileUrl(desktop.tree, "files/sub%20dir") },
        { path("files/sub dir"), fileUrl(desktop.tree, "files") },
        { path("files/sub dir/"), fileUrl(desktop.tree, "files") },
        { "/", "file:///" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        launcher.opened.clear();
        launcher.shown.clear();
        ShellOpenPath(c.path, nullptr, saSelectInExplorer);
        EXPECT_EQ(launcher.shown.size(), 1u);
        ASSERT_EQ(launcher.opened.size(), 1u);
        EXPECT_EQ(launcher.opened[0].toEncoded().toStdString(), c.parent);
    }
}

/// The real D-Bus call, on a bus that is not there.
class UnreachableBusLauncher : public RecordingLauncher {
public:
    explicit UnreachableBusLauncher(const std::string& socket)
        : m_bus(QDBusConnection::connectToBus(QString::fromStdString("unix:path=" + socket), QStringLiteral("none")))
    {
    }
    // Gives the name "none" up again, as Qt would otherwise return the same dead connection to a
    // later user of it.
    ~UnreachableBusLauncher() override { QDBusConnection::disconnectFromBus(QStringLiteral("none")); }
    bool showItems(const QString& uri) override
    {
        // This override takes the place of the recorder's, so it has to note the request itself.
        shown.push_back(uri);
        return CallFileManagerShowItems(m_bus, { uri }, kFileManagerTimeoutMs);
    }

private:
    QDBusConnection m_bus;
};

TEST_F(ShellOpenPathTest, SelectFallsBackWhenTheBusCannotBeReached)
{
    UnreachableBusLauncher unreachable(path("no-bus"));
    // Lies over the fixture's launcher until the test ends, so the results are in `unreachable`
    // and not in `launcher`. It is declared second because it points to the first.
    ScopedLauncher scopedUnreachable(&unreachable);

    ShellOpenPath(path("files/plain.txt"), nullptr, saSelectInExplorer);

    ASSERT_EQ(unreachable.opened.size(), 1u);
    EXPECT_EQ(unreachable.opened[0].toEncoded().toStdString(), fileUrl(desktop.tree, "files"));
}

/// The default launcher's own D-Bus call, with the session bus somewhere nobody listens (as on a machine without
/// a desktop session): the parent folder is opened. Qt makes its session bus connection once per process, on first
/// use, and no other test uses it.
class SessionBusLauncher : public RecordingLauncher {
public:
    // The qualified name skips the recorder's override and runs the default call, while opened
    // URLs are still recorded.
    bool showItems(const QString& uri) override { return ShellLauncher::showItems(uri); }
};

TEST_F(ShellOpenPathTest, SelectFallsBackWhenTheSessionHasNoBus)
{
    // Has to be set before the call below: Qt reads the address when it first connects, and a
    // later change would have no effect.
    desktop.environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-session-bus"));
    SessionBusLauncher session;
    ScopedLauncher scopedSession(&session);

    ShellOpenPath(path("files/sub dir/inner.txt"), nullptr, saSelectInExplorer);

    ASSERT_EQ(session.opened.size(), 1u);
    EXPECT_EQ(session.opened[0].toEncoded().toStdString(), fileUrl(desktop.tree, "files/sub%20dir"));
}

TEST_F(ShellOpenPathTest, TheCursorIsBusyDuringTheCallAndRestoredAfterwards)
{
    // Without an answer, selecting makes two launcher calls, the request and then the opening of
    // the folder, and the cursor must be busy in both.
    launcher.fileManagerAnswers = false;
    for (const TShellAction action : { saOpen, saSelectInExplorer, saOpenInNotepad }) {
        SCOPED_TRACE(static_cast<int>(action));
        launcher.busyDuringCall.clear();
        ShellOpenPath(path("files/plain.txt"), nullptr, action);
        // With nothing recorded the loop would pass without checking anything.
        ASSERT_FALSE(launcher.busyDuringCall.empty());
        for (const bool busy : launcher.busyDuringCall)
            EXPECT_TRUE(busy);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // A cursor the window had set before comes back as it was.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    ShellOpenPath(path("files/plain.txt"), nullptr, saOpen);
    // Override cursors form a stack. ShellOpenPath must take off exactly the one it put on: one
    // too many and the cross would be gone, one too few and the busy cursor would still be on top.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Takes off the test's own cursor, as the stack belongs to the whole process and later tests
    // expect it empty.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ShellOpenPathTest, AFailureIsSwallowedAndTheCursorStillRestored)
{
    launcher.throwOnOpen = true;
    EXPECT_NO_THROW(ShellOpenPath(path("files/plain.txt"), nullptr, saOpen));
    // Shows that the launcher was really reached, so the exception was thrown and caught and the
    // call not just refused earlier.
    EXPECT_EQ(launcher.opened.size(), 1u);
    // The cursor has to be restored on the way out through the exception too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace kelvane

#include "shell_actions_test.moc"
