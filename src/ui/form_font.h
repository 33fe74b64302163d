#pragma once

class QWidget;

namespace kelvane {

/// The point size the font choice gives every control it touches.
inline constexpr int kChosenFontPointSize = 9;

/// Gives every control of `window` of the kinds a font choice concerns (combo boxes, edits, tool buttons, push
/// buttons, check boxes, labels, the results grid, status bars and group boxes) the face "Arial" (`useArial`) or
/// the default face, and the size 9 points, in the order the window holds them. Other controls and the window's
/// own font are left alone; the grid keeps its row height. Labels and check boxes whose captions no longer fit are
/// widened.
void ApplyFormFont(QWidget* window, bool useArial);

} // namespace kelvane
