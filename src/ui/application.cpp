#include "ui/application.h"

#include <QApplication>
#include <QScreen>

#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/main_window.h"
#include "ui/options_window.h"
#include "ui/product_info.h"

namespace kelvane {

std::unique_ptr<TForm1> CreateApplicationWindows()
{
    auto mainWindow = std::make_unique<TForm1>();
    // Each secondary window registers itself with the main window and belongs to it from then on.
    new TForm5(*mainWindow);
    new TForm6(*mainWindow);
    new TForm2(*mainWindow);
    return mainWindow;
}

int RunApplication(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProductInfo::ProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(ProductInfo::ProductVersion));

    std::unique_ptr<TForm1> window = CreateApplicationWindows();
    // Centred on the desktop when first shown.
    if (const QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    // The event loop ends when the main window has closed (the secondary windows are hidden by then).
    return QApplication::exec();
}

} // namespace kelvane
