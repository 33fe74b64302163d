#pragma once

#include <QStringList>

class QDBusConnection;

namespace kelvane {

/// How long a file manager gets to answer ShowItems, in milliseconds. Long enough for one that D-Bus activation
/// starts first, short enough that the window does not hang when nothing answers.
inline constexpr int kFileManagerTimeoutMs = 3000;

/// Asks the file manager on `bus` (the service org.freedesktop.FileManager1 at /org/freedesktop/FileManager1) to
/// show the items `uris` (file:// URIs) selected in their folders, through its ShowItems(as, s) method with an
/// empty startup id. Waits at most `timeoutMs`. True only on a normal reply; false when the bus is not connected,
/// no program owns or can be activated for the name, it answers with an error, or it does not answer in time.
bool CallFileManagerShowItems(const QDBusConnection& bus, const QStringList& uris, int timeoutMs);

} // namespace kelvane
