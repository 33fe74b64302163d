#pragma once

#include <QDialog>

namespace kelvane {

class TForm1;

/// The Filter window: narrows the results by size, times and attributes. Made hidden at start-up, after the main
/// window; its controls come with the result filters.
class TForm5 : public QDialog {
    Q_OBJECT

public:
    /// Registers itself as `mainWindow.Form5` first, then builds the window (hidden).
    explicit TForm5(TForm1& mainWindow);
};

} // namespace kelvane
