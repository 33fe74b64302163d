#pragma once

#include <QDialog>

namespace kelvane {

/// The About window. Made hidden at start-up, last of the windows, as the main window's child; its content comes
/// with the About button.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
};

} // namespace kelvane
