#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace kelvane {

/// Makes a control of a window at its designed place: its object name (the settings storage finds it by that
/// name), position and size.
template <typename Control>
Control* PlaceControl(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    // A caption that widened its control may give the room back later, down to this.
    control->setProperty("designedWidth", width);
    return control;
}

/// Widens a label or check box whose caption does not fit its designed width; it never narrows one. Captions
/// set at run time call it again.
void FitWidthToText(QWidget* control);

/// Widens a line edit whose whole text does not fit its designed width; it never narrows one.
void FitLineEditToText(QLineEdit* edit);

/// Gives a window the look every window of the application shares: the background colour (red 250, green 250,
/// blue 240) and the interface font (UseInterfaceFont).
void UseWindowLook(QWidget* window);

/// Gives a window the interface font its controls were laid out for: the default face at no more than 8 points.
void UseInterfaceFont(QWidget* window);

/// The point size the font choice gives every control it touches.
inline constexpr int kChosenFontPointSize = 9;

/// Gives every control of `window` of the kinds a font choice concerns (combo boxes, edits, tool buttons, push
/// buttons, check boxes, labels, the results grid, status bars and group boxes) the face "Arial" (`useArial`) or
/// the default face, and the size 9 points, in the order the window holds them. Other controls and the window's
/// own font are left alone; the grid keeps its row height. Labels and check boxes whose captions no longer fit are
/// widened.
void ApplyFormFont(QWidget* window, bool useArial);

} // namespace kelvane
