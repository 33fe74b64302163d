/*
 * Makes one blocking D-Bus call to the file manager and reduces its outcome to true or false.
 */
#include "shell/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace kelvane {

bool CallFileManagerShowItems(const QDBusConnection& bus, const QStringList& uris, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // A failed or timed-out call comes back as a message of another type, so it gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace kelvane
