#include "ui/form_font.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVariant>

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

void FitLineEditToText(QLineEdit* edit)
{
    // The text, the frame and the text margins of the style, as QLineEdit's own size hint counts them.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text()) + margins.left() + margins.right()
        + 2 * 2; // QLineEdit's horizontal text margin on each side
    const int needed
        = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, edit->height()), edit).width();
    if (needed > edit->width())
        edit->resize(needed, edit->height());
}

void UseWindowLook(QWidget* window)
{
    QPalette colors = window->palette();
    colors.setColor(QPalette::Window, QColor(250, 250, 240));
    window->setPalette(colors);
    window->setAutoFillBackground(true);
    UseInterfaceFont(window);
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
            // Its row height does not follow. Switched off, the grid's size is its window's business (it had one
            // before the choice).
            grid->setFontArial(useArial);
            if (useArial)
                grid->setFontSize(kChosenFontPointSize);
            continue;
        }
        // The font a control had before the first choice is what switching the choice off gives back: its own
        // (the About window's name), or none, taking the window's.
        if (!control->property("startFont").isValid())
            control->setProperty(
                "startFont", control->testAttribute(Qt::WA_SetFont) ? QVariant(control->font()) : QVariant(QFont()));
        if (!useArial) {
            control->setFont(control->property("startFont").value<QFont>());
        } else {
            // A font that sets only what is chosen; the control's own style (a bold name, an underlined heading)
            // stays.
            QFont chosen;
            chosen.setFamily(QStringLiteral("Arial"));
            chosen.setPointSize(kChosenFontPointSize);
            const QFont current = control->font();
            if (current.bold())
                chosen.setBold(true);
            if (current.italic())
                chosen.setItalic(true);
            if (current.underline())
                chosen.setUnderline(true);
            control->setFont(chosen);
        }
        if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) {
            // A caption that shrinks back gives back its room, down to its designed width.
            const QVariant designed = control->property("designedWidth");
            if (designed.isValid() && control->sizeHint().width() < control->width())
                control->resize(std::max(designed.toInt(), control->sizeHint().width()), control->height());
            FitWidthToText(control);
        }
    }
}

} // namespace kelvane
