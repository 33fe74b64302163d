#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDialog>

#include "ui/custom_buttons.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QUrl;

namespace kelvane {

class TIniPropStorage;

/// The Options window: application-wide choices that act the moment they change. Each change handler announces
/// its choice with a signal, which the application connects to the main window, its grid and its search request.
/// The check boxes and the untrusted mounts' list are kept in section "FormOptions" of the settings file by
/// `IniPropStorage2`, which restores them in `RestoreSettings` (their handlers run for every state that differs from
/// the design) and saves them whenever the window closes. Made hidden at start-up, after the Filter window.
class TForm6 : public QDialog {
    Q_OBJECT

public:
    /// Builds the window hidden, with the design states; nothing is announced yet.
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    // Controls, with the designer's names (and object names).
    QCheckBox* CB_AllowFNMode = nullptr;
    QCheckBox* CB_Load_ComboBoxes = nullptr;
    QCheckBox* CB_FontArial = nullptr;
    QCheckBox* CB_TryToReadAsUTF8 = nullptr;
    /// Keep the listing index, so that a tree searched again lists only the folders that changed.
    QCheckBox* CB_UseListingIndex = nullptr;
    /// The folders whose mounts are always listed, never taken from the index nor kept in it, separated by ";".
    QLabel* Label_UntrustedMounts = nullptr;
    QLineEdit* Edit_UntrustedMounts = nullptr;
    QCheckBox* CB_ShowColumn_Creation = nullptr;
    QCheckBox* CB_ShowColumn_LastAccess = nullptr;
    /// The grid's font-size button; its caption is the size, "d" for the default size.
    QToolButton* SpeedButton1 = nullptr;
    /// "set": the preset column widths.
    QPushButton* Button1 = nullptr;
    QCheckBox* CB_Grid_UseAColor = nullptr;
    /// Never shown: its state comes from the settings file alone.
    QCheckBox* CB_ViewTarget_ExcludeExistDirs = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label4 = nullptr;
    // The custom buttons: shown ("True"), caption (at most 8 characters typed) and masks, for buttons 1 and 2.
    QCheckBox* CheckBox10 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    /// Opens the program's short description.
    QPushButton* BitBtn15 = nullptr;
    /// "Close": hides the window.
    QPushButton* Button2 = nullptr;

    /// Opens an address in the desktop's browser; replaceable so that tests see the address instead.
    std::function<void(const QUrl&)> m_openUrl;

    std::unique_ptr<TIniPropStorage> IniPropStorage2;

    /// The properties `IniPropStorage2` keeps, in the order they are written.
    static constexpr const char* kSessionProperties
        = "CB_AllowFNMode.Checked;CB_FontArial.Checked;CB_Grid_UseAColor.Checked;CB_Load_ComboBoxes.Checked;"
          "CB_ShowColumn_Creation.Checked;CB_ShowColumn_LastAccess.Checked;CB_ViewTarget_ExcludeExistDirs.Checked;"
          "CB_TryToReadAsUTF8.Checked;CB_UseListingIndex.Checked;Edit_UntrustedMounts.Text";

    /// Creation: the custom-button controls take the main window's `buttons` (each change handler announcing
    /// the same value back), the base folder's controls are re-derived, and the font-size button shows the grid's
    /// size.
    void FormCreate(const TCustomButtons& buttons, int gridFontSize);
    /// Restores the check boxes from the settings file (once the signals are connected); announces
    /// `propertiesRestored` at the end.
    void RestoreSettings();
    /// The font-size button shows `points` ("d" for the default size 0).
    void ShowGridFontSize(int points);

    // Change handlers: each applies the box's state at once.
    void CB_AllowFNModeChange();
    void CB_TryToReadAsUTF8Change();
    void CB_ShowColumn_CreationChange();
    void CB_ShowColumn_LastAccessChange();
    void CB_Grid_UseAColorChange();
    void CB_FontArialChange();
    void CB_ViewTarget_ExcludeExistDirsChange();
    void CB_UseListingIndexChange();
    void Edit_UntrustedMountsChange();
    /// One step of the grid's font-size cycle.
    void SpeedButton1Click();
    /// The preset column widths.
    void Button1Click();
    /// After the check boxes are restored: the main window's request texts and the grid's colours.
    void IniPropStorage2RestoreProperties();
    // The custom-button controls, each acting at once.
    void CheckBox10Change();
    void CheckBox11Change();
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    /// Opens the program's short description.
    void BitBtn15Click();
    /// "Close": hides the window; only a close saves the settings.
    void Button2Click();

Q_SIGNALS:
    void allowFilterNameModeChanged(bool allow);
    void tryToReadAsUtf8Changed(bool tryUtf8);
    void showCreationColumnChanged(bool shown);
    void showLastAccessColumnChanged(bool shown);
    void useAlternateColorChanged(bool on);
    void fontArialChanged(bool useArial);
    void excludeExistingDirTargetsChanged(bool exclude);
    void useListingIndexChanged(bool use);
    /// The untrusted mounts' list as typed (UTF-8).
    void untrustedMountsChanged(const std::string& list);
    /// The font-size button was clicked: the grid takes the next size of its cycle.
    void gridFontSizeStepRequested();
    /// "set": every column takes its preset width.
    void presetColumnWidthsRequested();
    /// The base folder's controls are to be re-derived (the 'Filter name' permission may have changed them).
    void baseFolderStateRequested();
    /// Custom button `button` (1 or 2) takes a new caption, visibility or mask text.
    void customButtonCaptionChanged(int button, const QString& caption);
    void customButtonVisibleChanged(int button, bool visible);
    void customButtonSearchTextChanged(int button, const std::string& masks);
    /// The settings are restored: the request texts come back (the last ones when `loadLastTexts`), and the grid
    /// takes the alternate colour as restored.
    void propertiesRestored(bool loadLastTexts, bool useAlternateColor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createCustomButtonControls();
};

} // namespace kelvane
