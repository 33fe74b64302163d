#pragma once

#include <QDialog>

namespace kelvane {

/// The Filter window: narrows the results by size, times and attributes. Made hidden at start-up, after the main
/// window, as its child; its controls come with the result filters.
class TForm5 : public QDialog {
    Q_OBJECT

public:
    explicit TForm5(QWidget* parent = nullptr);
};

} // namespace kelvane
