#pragma once

#include <QDialog>

namespace kelvane {

class TForm1;

/// The About window. Made hidden at start-up, last of the windows; its content comes with the About button.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    /// Registers itself as `mainWindow.Form2` first, then builds the window (hidden).
    explicit TForm2(TForm1& mainWindow);
};

} // namespace kelvane
