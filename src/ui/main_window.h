#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QPainter;
class QUrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class ResultsGrid;
class ResultsModel;
class StatusPanelBar;
class TForm2;
class TForm5;
class TForm6;
class TIniPropStorage;
class TKvFileSearcher;

/// Widens a label or check box whose caption does not fit its designed width; it never narrows one. Captions
/// set at run time call it again.
void FitWidthToText(QWidget* control);

/// Gives a window the interface font its controls were laid out for: the default face at no more than 8 points.
void UseInterfaceFont(QWidget* window);

/// A window's state as the state-change handler sees it.
enum class TWindowState { Normal = 0, Minimized = 1, Maximized = 2 };

/// The main window: the search request, the results grid and the status bar. A search runs inside the
/// Search button's handler on this thread; the walk lets pending events run at fixed points, which is how
/// Stop, painting, scrolling and the close box reach the window meanwhile.
///
/// Its state between runs lives in section "Form" of "Kelvane.ini" in the working folder: the storage
/// `IniPropStorage1` restores it while the window is made and saves it when the window closes; the window reads
/// and writes a few keys of its own besides. The Filter, Options and About windows belong to it (their pointers
/// are set by those windows as they are made).
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the window's designer names them (and with those object names).
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* CB_Subfolders = nullptr;
    QCheckBox* CB_Files = nullptr;
    QCheckBox* CB_Folders = nullptr;
    QCheckBox* CB_Target = nullptr;
    QToolButton* SpeedButton19 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton21 = nullptr;
    QToolButton* SpeedButton18 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton25 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label9 = nullptr;
    QToolButton* SpeedButton17 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QToolButton* SpeedButton14 = nullptr;
    QToolButton* SpeedButton11 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton26 = nullptr;
    QToolButton* SpeedButton13 = nullptr;
    QToolButton* SB_MyBut1 = nullptr;
    QToolButton* SB_MyBut2 = nullptr;
    QLabel* Lab_FilExc = nullptr;
    QLabel* Label11 = nullptr;
    QCheckBox* CB_Windows = nullptr;
    QCheckBox* CB_PrFiles = nullptr;
    QCheckBox* CB_FileCont_Search = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QToolButton* SpeedButton23 = nullptr;
    QCheckBox* CB_FileCont_CaseSens = nullptr;
    QToolButton* SpeedButton15 = nullptr;
    QToolButton* SpeedButton12 = nullptr;
    QToolButton* SpeedButton16 = nullptr;
    QToolButton* SpeedButton20 = nullptr;
    QToolButton* SpeedButton27 = nullptr;
    QToolButton* SpeedButton22 = nullptr;
    QToolButton* SpeedButton24 = nullptr;
    ResultsGrid* StringGrid1 = nullptr;
    StatusPanelBar* StatusBar1 = nullptr;
    /// The settings of section "Form": the session properties below and the grid's font size and column widths.
    std::unique_ptr<TIniPropStorage> IniPropStorage1;

    /// The secondary windows; each sets its pointer here before its own creation code runs.
    TForm5* Form5 = nullptr;
    TForm6* Form6 = nullptr;
    TForm2* Form2 = nullptr;

    /// The properties `IniPropStorage1` keeps.
    static constexpr const char* kSessionProperties
        = "CB_FileCont_CaseSens.Checked;CB_FileCont_Search.Checked;CB_Files.Checked;CB_Folders.Checked;"
          "CB_PrFiles.Checked;CB_Subfolders.Checked;CB_Target.Checked;CB_Windows.Checked;ComboBox1.Items;"
          "ComboBox2.Items;ComboBox3.Items;SB_MyBut1.Caption;SB_MyBut1.Visible;SB_MyBut2.Caption;"
          "SB_MyBut2.Visible;ComboBox3.Text";

    /// The mask texts behind the two custom buttons.
    std::string FMyBut1SearchText;
    std::string FMyBut2SearchText;
    /// The Office recent folder, or empty when this system has none.
    std::string FOfficeRecentDir;

    // What the window-state handler has seen (see FormWindowStateChange).
    TWindowState FCurState = TWindowState::Normal;
    TWindowState FPrevState = TWindowState::Normal;
    int FMaxWidth = 0;
    int FMaxHeight = 0;
    bool FNormalAtMaxSeen = false;
    bool FShownOnce = false;

    /// Whether a search in the Recent folder may apply the user's masks to the shortcut names; the Options
    /// window's 'Filter name' switch sets it.
    bool m_allowFilterNameMode = true;
    /// Whether the text search converts every file to UTF-8 first; the Options window's UTF-8 switch sets it.
    bool m_tryToReadAsUtf8 = false;

    /// Shows a message to the user; replaceable so that tests see the text instead of a modal box.
    std::function<void(const QString&)> m_showMessage;
    /// Opens an address in the desktop's browser; replaceable so that tests see the address instead.
    std::function<void(const QUrl&)> m_openUrl;

    /// The window's creation: caption, searcher, the normal column set, the custom buttons' texts and the stored
    /// values of the grid (its font size and column widths) for the storage to restore and save.
    void FormCreate();
    /// Every show: the first one maximizes the window when it was closed maximized; each one applies the stored
    /// font size and column widths to the grid.
    void FormShow();
    /// The grid follows the window's size: 16 pixels narrower, 182 pixels lower.
    void FormResize();
    /// A change of the window's state to `state`: a window that was maximized, then minimized, comes back
    /// maximized when it is restored.
    void FormWindowStateChange(TWindowState state);
    /// The close: hides the window, closes the Options and Filter windows, releases the searcher and writes the
    /// window's own keys. A failed write is reported once. Returns true: the close is always allowed.
    bool FormCloseQuery();
    /// The base folder and mask texts of the last run, or their defaults, as the Options window decides; called by
    /// the Options window once its own settings are loaded.
    void RestoreRequestTexts();
    /// A click on the status bar at `position`: the third panel (or anywhere right of the panels) opens the web
    /// site.
    void StatusBar1Click(const QPoint& position);
    /// Draws the third status panel: the site's domain name in blue.
    void StatusBar1DrawPanel(QPainter& painter, int panel, const QRect& rect);
    /// The Close button.
    void SpeedButton24Click();

    /// The whole effect of the Options window's Arial switch: the font face and 9 points for this window's and the
    /// Options window's controls, and "9" on the Options window's font-size button.
    void ApplyFontChoice(bool useArial);
    /// Whether 'View target' searches leave out shortcuts to existing folders; kept for every searcher made.
    void SetExcludeExistingDirTargets(bool exclude);

    /// The Search command.
    void BitBtn1Click();
    /// The Stop command: ends the running walk at its next check and marks the search as stopped.
    void BitBtn2Click();
    /// Empties the grid and releases every result; creates the searcher when there is none.
    void ClearAll();
    /// Records the combo box's text at the top of its history (at most 10 entries).
    void AddToHistory(QComboBox* combo);
    /// Switches the request controls off for a search and back on after it.
    void SetSearchControlsEnabled(bool enabled);
    /// The text-in-file switch: the text box, its Clear button, the case switch and the preview column follow it.
    void CB_FileCont_SearchChange();
    /// Configures the searcher for one walk and runs it. Returns false when the walk failed (the user has
    /// been told); the results found until then stay.
    bool RunSearch(const std::string& base, const std::string& masks, bool subfolders, bool files, bool folders);

    // Enter in one of the three request boxes starts a search; every key is passed on unchanged.
    void ComboBox1KeyPress(int key);
    void ComboBox2KeyPress(int key);
    void ComboBox3KeyPress(int key);

    void SetNormalColumnTitles();
    void SetTargetColumnTitles();

    /// Newest first by modification time, for the folders whose entries are most useful that way (Recent,
    /// Office recent, Internet cache). Sorting by a click on a column title will take this over.
    void SortResultsByModifiedNewestFirst();

    TKvFileSearcher* Searcher() const { return m_searcher.get(); }
    ResultsModel* Model() const { return m_model; }
    /// True from the start of the Search command until it has finished.
    bool SearchRunning() const { return m_searching; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void hookSearcher();
    void processPendingEvents();
    void splitFileBase();
    void switchTextSearchOff();
    void showWalkError(const std::string& typeName, const std::string& text);
    bool writeOwnKeys();

    ResultsModel* m_model = nullptr;
    std::unique_ptr<TKvFileSearcher> m_searcher;
    std::vector<QComboBox*> m_comboBoxes;
    std::vector<QCheckBox*> m_checkBoxes;
    std::vector<QToolButton*> m_speedButtons;
    std::vector<QPushButton*> m_plainButtons;
    // Which speed buttons were shown when the running search hid them.
    std::vector<std::pair<QToolButton*, bool>> m_speedButtonsShown;
    // When the grid last took in the rows found meanwhile.
    QElapsedTimer m_rowSyncClock;
    static constexpr qint64 kRowSyncIntervalMs = 100;
    bool m_searching = false;
    bool m_closeRequested = false;
    bool m_excludeExistingDirTargets = false;
};

} // namespace kelvane
