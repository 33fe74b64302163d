#include "ui/about_window.h"

namespace kelvane {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    resize(306, 226);
}

} // namespace kelvane
