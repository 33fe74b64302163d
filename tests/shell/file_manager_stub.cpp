// Stands in for a file manager on a test's private bus. It owns org.freedesktop.FileManager1 and writes each
// ShowItems call to the file named by its first argument: every URI, then the startup id, each followed by a NUL
// byte. With "--fail" as its second argument it answers every call with an error instead.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>

class FileManagerStub : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FileManagerStub(QString recordPath, bool fail)
        : m_recordPath(std::move(recordPath))
        , m_fail(fail)
    {
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        if (m_fail) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return;
        }
        QByteArray record;
        for (const QString& uri : uris)
            record += uri.toUtf8() + '\0';
        record += startupId.toUtf8() + '\0';
        // Written beside the record and renamed, so the test never reads half of it.
        QFile part(m_recordPath + QStringLiteral(".part"));
        if (part.open(QIODevice::WriteOnly) && part.write(record) == record.size()) {
            part.close();
            part.rename(m_recordPath);
        }
    }

private:
    QString m_recordPath;
    bool m_fail;
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 3;
    FileManagerStub stub(arguments.at(1), arguments.size() > 2 && arguments.at(2) == QStringLiteral("--fail"));
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &stub, QDBusConnection::ExportAllSlots))
        return 4;
    if (!bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 5;
    return application.exec();
}

#include "file_manager_stub.moc"
