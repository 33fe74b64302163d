#pragma once

#include <functional>

#include <QDialog>

class QLabel;
class QPushButton;
class QUrl;

namespace kelvane {

/// The About window: the product's logo, name, version, notice line and a link to its home page. Made hidden at
/// start-up, last of the windows, as the main window's child; the About button applies the Options window's font
/// choice and shows it. Its texts are set at every show. It stores nothing.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // Controls, with the designer's names (and object names).
    QLabel* Image1 = nullptr;
    /// The product's name, bold.
    QLabel* Label1 = nullptr;
    /// "version " and the version with its third number.
    QLabel* Label2 = nullptr;
    /// The notice line.
    QLabel* Label3 = nullptr;
    /// The home page's address, a link: blue, a hand cursor, underlined while the mouse is over it.
    QLabel* Label6 = nullptr;
    QPushButton* Button1 = nullptr;

    /// Opens an address in the desktop's browser; replaceable so that tests see the address instead.
    std::function<void(const QUrl&)> m_openUrl;

    /// Every show: the texts from the product information.
    void FormShow();
    /// "OK": hides the window.
    void Button1Click();
    /// The link: opens the home page.
    void Label6Click();
    void Label6MouseEnter();
    void Label6MouseLeave();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
};

/// The product logo (a magnifying glass over a folder, 58 pixels square) and the windows' icon.
QPixmap ProductLogo();
QIcon ProductIcon();

} // namespace kelvane
