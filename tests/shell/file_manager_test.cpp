/*
 * Runs CallFileManagerShowItems and ShellOpenPath against a message bus that the fixture starts
 * for itself. The fixture creates a temporary tree, then a dbus-daemon whose configuration and
 * socket lie in that tree, then a connection named "private". A test that needs somebody on the
 * bus starts the stub as a separate process and waits until that very process owns the name before
 * it calls. What the stub received comes back through a record file, which is split at its NUL
 * bytes.
 */
#include "shell/file_manager.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "gui_app.h"
#include "shell/shell_actions.h"
#include "shell_test_support.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::RecordingLauncher;
using testing::ScopedLauncher;
using testing::SplitNul;
using testing::TempTree;
using testing::WaitForFile;

// Used only to look up the owner of the name; the stub process registers the same name from its
// own literal.
const QString kService = QStringLiteral("org.freedesktop.FileManager1");

/// A message bus of the test's own, with no activatable services, so that nothing of the machine answers on it.
class PrivateBus {
public:
    // Leaves address empty when the daemon is not installed, does not start or prints nothing
    // within five seconds. A constructor can't end a test with a googletest assertion, so SetUp
    // checks for this.
    explicit PrivateBus(TempTree& tree)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        tree.add(ContentItem("bus.conf",
            "<busconfig>\n<type>session</type>\n<listen>unix:path=" + tree.path("bus")
                + "</listen>\n"
                  "<auth>EXTERNAL</auth>\n<policy context=\"default\">\n<allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/>\n"
                  "<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n</policy>\n</busconfig>\n"));
        m_daemon.setProgram(daemon);
        // With --nofork the daemon stays the direct child of m_daemon, so the destructor's kill()
        // reaches it. Descriptor 1 is the standard output, from which the address is read below.
        m_daemon.setArguments({ QStringLiteral("--config-file=") + QString::fromStdString(tree.path("bus.conf")),
            QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        m_daemon.start();
        // The daemon prints its address once it listens.
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        // The line ends in a line break, which must not become part of the address.
        address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // The daemon was never started if the constructor returned early.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address;

private:
    QProcess m_daemon;
};

/// The stand-in file manager on a private bus, until the object goes.
class FileManagerStubProcess {
public:
    FileManagerStubProcess(const QString& busAddress, const std::string& recordPath, bool fail)
    {
        // Only the child gets the changed address: its QDBusConnection::sessionBus() then leads to
        // the private bus, while this process keeps its own environment.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(environment);
        QStringList arguments { QString::fromStdString(recordPath) };
        if (fail)
            arguments << QStringLiteral("--fail");
        m_process.start(QStringLiteral(KELVANE_FILE_MANAGER_STUB), arguments);
        // A started process does not own its bus name yet, so a test has to call waitForService
        // before it relies on an answer.
        m_process.waitForStarted(5000);
    }
    qint64 pid() const { return m_process.processId(); }

    ~FileManagerStubProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    FileManagerStubProcess(const FileManagerStubProcess&) = delete;
    FileManagerStubProcess& operator=(const FileManagerStubProcess&) = delete;

private:
    QProcess m_process;
};

/// Waits (five seconds at most) until `stub` owns the file manager's name on `bus` (an earlier stub may still hold
/// it for a moment after it ended).
bool waitForService(const QDBusConnection& bus, const FileManagerStubProcess& stub)
{
    // 250 tries with 20 ms between them give the five seconds.
    for (int attempt = 0; attempt < 250; ++attempt) {
        // The reply is an error while nobody owns the name. Comparing process ids tells this stub
        // from an earlier one, to which the next call might otherwise go.
        const QDBusReply<uint> owner = bus.interface()->servicePid(kService);
        if (owner.isValid() && static_cast<qint64>(owner.value()) == stub.pid())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A skip or a failed assertion in SetUp keeps the test body from running, but googletest still
// calls TearDown.
class FileManagerCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        ASSERT_FALSE(bus.address.isEmpty()) << "the private bus did not start";
        // Qt keeps connections by name for the whole process. TearDown gives the name up so that
        // the next test connects to its own new daemon instead of getting this connection again.
        connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("private"));
        ASSERT_TRUE(connection.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("private")); }

    // Expects `relative` already percent-encoded and puts the tree's root in as it stands.
    std::string uri(const std::string& relative) const { return "file://" + tree.root() + "/" + relative; }

    // The order matters: bus writes its configuration into tree while it is constructed, and it is
    // destroyed first, so the daemon has ended before the tree goes.
    TempTree tree;
    PrivateBus bus { tree };
    // Not connected until SetUp replaces it.
    QDBusConnection connection { QString() };
};

TEST_F(FileManagerCall, TheFileManagerGetsTheUrisAndAnEmptyStartupId)
{
    FileManagerStubProcess stub(bus.address, tree.path("record"), false);
    ASSERT_TRUE(waitForService(connection, stub));

    // "%FF" is no valid UTF-8 once decoded, so this URI shows that the call passes the text on
    // without decoding or rebuilding it.
    const QString first = QString::fromStdString(uri("raw%FF%20name.txt"));
    const QString second = QString::fromStdString(uri("folder"));
    EXPECT_TRUE(CallFileManagerShowItems(connection, { first, second }, kFileManagerTimeoutMs));

    const std::optional<std::string> record = WaitForFile(tree.path("record"));
    ASSERT_TRUE(record.has_value());
    // The record is both URIs and an empty startup id, each ended by NUL, which makes three
    // entries with the last one empty.
    EXPECT_EQ(SplitNul(*record), (std::vector<std::string> { first.toStdString(), second.toStdString(), "" }));
}

TEST_F(FileManagerCall, NoFileManagerOnTheBusOrAnErrorReplyIsNoAnswer)
{
    // This call has to come before the stub starts, while the name has no owner.
    EXPECT_FALSE(CallFileManagerShowItems(connection, { QString::fromStdString(uri("a.txt")) }, kFileManagerTimeoutMs));

    FileManagerStubProcess failing(bus.address, tree.path("record"), true);
    ASSERT_TRUE(waitForService(connection, failing));
    EXPECT_FALSE(CallFileManagerShowItems(connection, { QString::fromStdString(uri("a.txt")) }, kFileManagerTimeoutMs));
}

TEST_F(FileManagerCall, ABusThatIsNotConnectedIsNoAnswer)
{
    // Nothing listens on this socket, so the connection is made but not connected. Its separate
    // name leaves the fixture's connection alone.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QString::fromStdString("unix:path=" + tree.path("nowhere")), QStringLiteral("nowhere"));
    EXPECT_FALSE(CallFileManagerShowItems(nowhere, { QString::fromStdString(uri("a.txt")) }, kFileManagerTimeoutMs));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

/// ShellOpenPath with the real call on the private bus.
class PrivateBusLauncher : public RecordingLauncher {
public:
    explicit PrivateBusLauncher(const QDBusConnection& bus)
        : m_bus(bus)
    {
    }
    // Only this call is real; a folder opened as a fallback still lands in the recorder's
    // `opened`.
    bool showItems(const QString& uri) override
    {
        return CallFileManagerShowItems(m_bus, { uri }, kFileManagerTimeoutMs);
    }

private:
    QDBusConnection m_bus;
};

TEST_F(FileManagerCall, SelectShowsTheItemThroughTheFileManagerOrOpensItsFolder)
{
    tree.add(ContentItem("files/r\xC3\xA9sum\xC3\xA9 1.txt", "x"));
    PrivateBusLauncher launcher(connection);
    ScopedLauncher scoped(&launcher);

    {
        // The inner block ends this stub before the failing one asks for the same name.
        FileManagerStubProcess stub(bus.address, tree.path("record"), false);
        ASSERT_TRUE(waitForService(connection, stub));
        ShellOpenPath(tree.path("files/r\xC3\xA9sum\xC3\xA9 1.txt"), nullptr, saSelectInExplorer);
        const std::optional<std::string> record = WaitForFile(tree.path("record"));
        ASSERT_TRUE(record.has_value());
        // The two bytes C3 A9 of each accented letter become %C3%A9 and the blank becomes %20.
        EXPECT_EQ(SplitNul(*record), (std::vector<std::string> { uri("files/r%C3%A9sum%C3%A9%201.txt"), "" }));
        EXPECT_TRUE(launcher.opened.empty());
    }

    FileManagerStubProcess failing(bus.address, tree.path("record-2"), true);
    ASSERT_TRUE(waitForService(connection, failing));
    ShellOpenPath(tree.path("files/r\xC3\xA9sum\xC3\xA9 1.txt"), nullptr, saSelectInExplorer);
    // The refusal makes ShellOpenPath open the folder that holds the item, here "files".
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toEncoded().toStdString(), uri("files"));
}

} // namespace
} // namespace kelvane
