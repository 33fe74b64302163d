#include "ui/filter_window.h"

#include "ui/main_window.h"

namespace kelvane {

TForm5::TForm5(TForm1& mainWindow)
    : QDialog(&mainWindow)
{
    mainWindow.Form5 = this;
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Filter"));
    resize(539, 266);
}

} // namespace kelvane
