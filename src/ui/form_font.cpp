#include "ui/form_font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "grid/results_grid.h"
#include "ui/status_bar.h"
#include "ui/widget_properties.h"

namespace kelvane {

namespace {

// The controls' sizes were laid out for an interface font of this size.
constexpr qreal kInterfacePointSize = 8;

bool takesFontChoice(const QWidget* control)
{
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QLineEdit*>(control)
        || qobject_cast<const QToolButton*>(control) || qobject_cast<const QPushButton*>(control)
        || qobject_cast<const QCheckBox*>(control) || qobject_cast<const QLabel*>(control)
        || qobject_cast<const ResultsGrid*>(control) || qobject_cast<const StatusPanelBar*>(control)
        || qobject_cast<const QGroupBox*>(control);
}

} // namespace

void FitWidthToText(QWidget* control)
{
    const int needed = control->sizeHint().width();
    if (needed > control->width())
        control->resize(needed, control->height());
}

void UseInterfaceFont(QWidget* window)
{
    // A larger default would clip captions and the grid's dates.
    QFont interfaceFont = window->font();
    if (interfaceFont.pointSizeF() > kInterfacePointSize) {
        interfaceFont.setPointSizeF(kInterfacePointSize);
        window->setFont(interfaceFont);
    }
}

void ApplyFormFont(QWidget* window, bool useArial)
{
    for (QWidget* control : WindowControls(window)) {
        if (!takesFontChoice(control))
            continue;
        if (auto* grid = qobject_cast<ResultsGrid*>(control)) {
            // The grid keeps its own size; its row height does not follow.
            grid->setFontArial(useArial);
            grid->setFontSize(kChosenFontPointSize);
            continue;
        }
        // A font that sets only what is chosen: the default face is whatever the window passes on.
        QFont chosen;
        if (useArial)
            chosen.setFamily(QStringLiteral("Arial"));
        chosen.setPointSize(kChosenFontPointSize);
        control->setFont(chosen);
        if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control))
            FitWidthToText(control);
    }
}

} // namespace kelvane
