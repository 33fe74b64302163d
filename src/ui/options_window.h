#pragma once

#include <memory>

#include <QDialog>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace kelvane {

class TForm1;
class TIniPropStorage;

/// The Options window: application-wide choices that act the moment they change, on the main window, its grid
/// and the searcher. Its check boxes are kept in section "FormOptions" of the settings file by `IniPropStorage2`,
/// which restores them while the window is made (their handlers run for every state that differs from the
/// design) and saves them whenever the window closes. Made hidden at start-up, after the Filter window.
class TForm6 : public QDialog {
    Q_OBJECT

public:
    /// Registers itself as `mainWindow.Form6` first (handlers that run while it is made reach it through the main
    /// window), builds the window hidden, runs FormCreate and restores its settings; the restore ends with the main
    /// window's RestoreRequestTexts.
    explicit TForm6(TForm1& mainWindow);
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
    void FormCreate();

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
    /// After the check boxes are restored: the main window's request texts.
    void IniPropStorage2RestoreProperties();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();

    TForm1& m_main;
};

} // namespace kelvane
