#include "ui/about_window.h"

#include "ui/main_window.h"

namespace kelvane {

TForm2::TForm2(TForm1& mainWindow)
    : QDialog(&mainWindow)
{
    mainWindow.Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    resize(306, 226);
}

} // namespace kelvane
