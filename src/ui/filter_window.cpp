#include "ui/filter_window.h"

namespace kelvane {

TForm5::TForm5(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Filter"));
    resize(539, 266);
}

} // namespace kelvane
