#pragma once

#include <memory>

#include <QDialog>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace kelvane {

class TIniPropStorage;

/// The Options window: application-wide choices that act the moment they change. Each change handler announces
/// its choice with a signal, which the application connects to the main window, its grid and its search request.
/// The check boxes are kept in section "FormOptions" of the settings file by `IniPropStorage2`, which restores
/// them in `RestoreSettings` (their handlers run for every state that differs from the design) and saves them
/// whenever the window closes. Made hidden at start-up, after the Filter window.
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
    QCheckBox* CB_ShowColumn_Creation = nullptr;
    QCheckBox* CB_ShowColumn_LastAccess = nullptr;
    /// The grid's font-size button; its caption is the size, "d" for the default size.
    QToolButton* SpeedButton1 = nullptr;
    /// "set": the preset column widths.
    QPushButton* Button1 = nullptr;
    QCheckBox* CB_Grid_UseAColor = nullptr;
    /// Never shown: its state comes from the settings file alone.
    QCheckBox* CB_ViewTarget_ExcludeExistDirs = nullptr;

    std::unique_ptr<TIniPropStorage> IniPropStorage2;

    /// The properties `IniPropStorage2` keeps, in the order they are written.
    static constexpr const char* kSessionProperties
        = "CB_AllowFNMode.Checked;CB_FontArial.Checked;CB_Grid_UseAColor.Checked;CB_Load_ComboBoxes.Checked;"
          "CB_ShowColumn_Creation.Checked;CB_ShowColumn_LastAccess.Checked;CB_ViewTarget_ExcludeExistDirs.Checked;"
          "CB_TryToReadAsUTF8.Checked";

    /// Creation: the font-size button shows the grid's size.
    void FormCreate(int gridFontSize);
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
    /// One step of the grid's font-size cycle.
    void SpeedButton1Click();
    /// The preset column widths.
    void Button1Click();
    /// After the check boxes are restored: the main window's request texts and the grid's colours.
    void IniPropStorage2RestoreProperties();

Q_SIGNALS:
    void allowFilterNameModeChanged(bool allow);
    void tryToReadAsUtf8Changed(bool tryUtf8);
    void showCreationColumnChanged(bool shown);
    void showLastAccessColumnChanged(bool shown);
    void useAlternateColorChanged(bool on);
    void fontArialChanged(bool useArial);
    void excludeExistingDirTargetsChanged(bool exclude);
    /// The font-size button was clicked: the grid takes the next size of its cycle.
    void gridFontSizeStepRequested();
    /// "set": every column takes its preset width.
    void presetColumnWidthsRequested();
    /// The settings are restored: the request texts come back (the last ones when `loadLastTexts`), and the grid
    /// takes the alternate colour as restored.
    void propertiesRestored(bool loadLastTexts, bool useAlternateColor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
};

} // namespace kelvane
