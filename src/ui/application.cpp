#include "ui/application.h"

#include <QApplication>
#include <QScreen>

#include "ui/main_window.h"
#include "ui/product_info.h"

namespace kelvane {

int RunApplication(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProductInfo::ProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(ProductInfo::ProductVersion));

    TForm1 window;
    // Centred on the desktop when first shown.
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return QApplication::exec();
}

} // namespace kelvane
