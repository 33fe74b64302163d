#pragma once

#include <QApplication>
#include <QByteArray>

namespace kelvane::testing {

/// The one application object the widget tests need; made on first use, never destroyed (Qt's globals
/// outlive the tests). Without a display the offscreen platform is used; closing the last window does not quit.
inline void EnsureApplication()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    static int argc = 1;
    static char name[] = "kelvane-tests";
    static char* argv[] = { name, nullptr };
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace kelvane::testing
