#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QWidget>

#include "base/processor_count.h"
#include "engine/search_observer.h"
#include "engine/search_request.h"
#include "engine/search_session.h"
#include "ui/custom_buttons.h"

class QAction;
class QCheckBox;
class QMenu;
class QModelIndex;
class QPainter;
class QUrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class LiveRows;
class ResultsGrid;
class ResultsModel;
class StatusPanelBar;
class TIniPropStorage;
class TKvFileSearcher;
class TIndexStore;
class TWatchedFolders;
class TKvFindElement;
enum class ExportFormat;

/// A window's state as the state-change handler sees it.
enum class TWindowState { Normal = 0, Minimized = 1, Maximized = 2 };

/// What a running search has just done, as the main window announces it.
enum class TSearchStep {
    /// The progress text of status panel 0 changed.
    ProgressText,
    /// The search is about to let pending events run (Stop, painting, scrolling), before the grid takes in the
    /// rows found meanwhile: right before and after the walk, and at those of the walk's event points where a turn
    /// is due (see `TForm1::m_eventMinGapMs`).
    EventsLetThrough,
    /// A result among the first 39 was listed and shown.
    EarlyResult,
};

/// The main window: the search request, the results grid and the status bar. A search runs inside the
/// Search button's handler on this thread; the walk lets pending events run at fixed points, which is how
/// Stop, painting, scrolling and the close box reach the window meanwhile.
///
/// Its state between runs lives in section "Form" of "Kelvane.ini" in the working folder: the storage
/// `IniPropStorage1` restores it while the window is made and saves it when the window closes; the window reads
/// and writes a few keys of its own besides. The Filter, Options and About windows are its children; they reach
/// it only through the signals the application connects, and it reaches them only through its own signals.
///
/// Its code is split by concern: life and layout (main_window.cpp, main_window_layout.cpp) and the Search command
/// (search_command.cpp).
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
    /// How the text in file is read: "Text", "Query" or "Regex".
    QComboBox* CB_TextMode = nullptr;
    QCheckBox* CB_WholeWords = nullptr;
    /// The text search also reads documents and the members of archives.
    QCheckBox* CB_Documents = nullptr;
    QToolButton* SpeedButton15 = nullptr;
    QToolButton* SpeedButton12 = nullptr;
    QToolButton* SpeedButton16 = nullptr;
    QToolButton* SpeedButton20 = nullptr;
    /// "Export...": the results into a file.
    QToolButton* ExportButton = nullptr;
    QToolButton* SpeedButton27 = nullptr;
    QToolButton* SpeedButton22 = nullptr;
    QToolButton* SpeedButton24 = nullptr;
    ResultsGrid* StringGrid1 = nullptr;
    StatusPanelBar* StatusBar1 = nullptr;
    /// The settings of section "Form": the session properties below and the grid's font size and column widths.
    std::unique_ptr<TIniPropStorage> IniPropStorage1;

    /// The properties `IniPropStorage1` keeps.
    static constexpr const char* kSessionProperties
        = "CB_FileCont_CaseSens.Checked;CB_FileCont_Search.Checked;CB_Files.Checked;CB_Folders.Checked;"
          "CB_PrFiles.Checked;CB_Subfolders.Checked;CB_Target.Checked;CB_Windows.Checked;ComboBox1.Items;"
          "ComboBox2.Items;ComboBox3.Items;SB_MyBut1.Caption;SB_MyBut1.Visible;SB_MyBut2.Caption;"
          "SB_MyBut2.Visible;ComboBox3.Text;CB_WholeWords.Checked;CB_TextMode.Text;"
          "CB_Documents.Checked";

    /// Shows a message to the user; replaceable so that tests see the text instead of a modal box.
    std::function<void(const QString&)> m_showMessage;
    /// Opens an address in the desktop's browser; replaceable so that tests see the address instead.
    std::function<void(const QUrl&)> m_openUrl;
    /// The path of the special folder `csidl`, as GetSpecialFolderPath gives it, for everything the window takes
    /// from the special folders (quick locations, the folders searched in their own way, the system folders it may
    /// leave out). Replaceable so that tests put the system's folders (/usr, /opt, the shared Start menu) in trees
    /// of their own.
    std::function<std::string(int csidl)> m_specialFolder;
    /// Asks the user to confirm `question`; replaceable so that tests answer instead of a modal box.
    std::function<bool(const QString& question)> m_confirm;
    /// The folder dialog of "...": starts at `initial` and returns the folder chosen, or nothing when the user
    /// cancels. Replaceable so that tests choose instead of a modal dialog.
    std::function<std::optional<QString>(const QString& initial)> m_chooseFolder;
    /// The pace of a search's event turns, in milliseconds of work (the time the walk spends outside the event
    /// loop). The walk offers a turn at its fixed points (every 100 listed entries, each file read for text, ...);
    /// one is taken only once `m_eventMinGapMs` have passed since the last turn began, as each turn repaints and a
    /// text search offers one per file. The turn's own time counts, so that a slow repaint does not stretch the
    /// pause a user feels; at least a quarter of that gap of work still comes between two turns. Whatever the folder
    /// and file sizes, a turn comes at the latest `m_eventIntervalMs` after the last one: well inside the 50 ms a click
    /// may wait. A negative interval keeps only the fixed points; a gap of 0 makes each of them a turn (for tests that
    /// count them).
    int m_eventMinGapMs = 10;
    int m_eventIntervalMs = 15;
    /// Status panel 0 takes a new progress text at most once per this many milliseconds (about 30 times a
    /// second); a text that must wait is shown at the first turn after that, unless a newer one replaced it. The
    /// text after the walk is always shown. 0: every text at once.
    int m_progressIntervalMs = 33;
    /// Milliseconds on a steady clock, for the pacing above; empty: the system's. Replaceable so that tests decide
    /// how much work has passed.
    std::function<qint64()> m_workClock;
    /// Asks for a new name in place of `current`; an empty answer cancels. Replaceable for tests.
    std::function<QString(const QString& current)> m_askNewName;
    /// Shows the context menu at `globalPosition` and returns the action picked, or none (Escape). Replaceable
    /// so that tests pick instead of a modal menu.
    std::function<QAction*(QMenu& menu, const QPoint& globalPosition)> m_execMenu;
    /// The file dialog of "Export...": starts at `suggested` and returns the file and the format chosen, or nothing
    /// when the user cancels. Replaceable so that tests choose instead of a modal dialog.
    std::function<std::optional<std::pair<QString, ExportFormat>>(const QString& suggested)> m_chooseExportFile;

    /// The window's creation: caption, searcher, the normal column set, the custom buttons' texts and the stored
    /// values of the grid (its font size and column widths) for the storage to restore and save.
    void FormCreate();
    /// Every show: the first one maximizes the window when it was closed maximized; each one applies the stored
    /// font size and column widths to the grid.
    void FormShow();
    /// The grid follows the window's size: 16 pixels narrower, 182 pixels lower; the request boxes take the width
    /// gained or lost and the controls right of them keep to the right edge (layoutControls).
    void FormResize();
    /// Lays the request rows out for the window's width: at the designed width every control stands at its designed
    /// place unless a caption needs more room; each row keeps its controls apart and inside the window. Sets the
    /// least size at which nothing is cut.
    void layoutControls();
    /// A change of the window's state to `state`: a window that was maximized, then minimized, comes back
    /// maximized when it is restored.
    void FormWindowStateChange(TWindowState state);
    /// The close: hides the window, closes the Options and Filter windows, releases the searcher and writes the
    /// window's own keys. A failed write is reported once. Returns true: the close is always allowed.
    bool FormCloseQuery();
    /// The base folder and mask texts of the last run (`loadLastTexts`) or their defaults; called once the Options
    /// window's settings are loaded.
    void RestoreRequestTexts(bool loadLastTexts = true);
    /// A click on the status bar at `position`: the third panel (or anywhere right of the panels) opens the web
    /// site.
    void StatusBar1Click(const QPoint& position);
    /// Draws the third status panel: the site's domain name in blue.
    void StatusBar1DrawPanel(QPainter& painter, int panel, const QRect& rect);
    /// The Close button.
    void SpeedButton24Click();

    // The base folder and the controls that depend on it (base_folder.cpp).
    /// Re-derives everything that depends on the base folder text: the missing-folder marker, the 'View target'
    /// switch of the shortcut folders, the exclusion switches for the system folders inside it, and 'Filter name'
    /// mode with its fixed-mask box.
    void UpdateBaseFolderState();
    /// Sets the base folder text to `folder` unchanged (an empty folder empties it) and re-derives the rest.
    void SetBaseFolder(const std::string& folder);
    /// A drive button: the base folder becomes its mount point, with a trailing "/".
    void OnClickB(const std::string& mountFolder);
    /// "...": the folder dialog, starting at the base folder.
    void Button1Click();
    /// The two "X" buttons: they empty the mask text and the text to find; the histories stay.
    void SpeedButton17Click();
    void SpeedButton23Click();
    /// The quick-location buttons in their order on the window, each with the folder it sets.
    std::vector<std::pair<QToolButton*, int>> QuickLocationButtons() const;
    /// The drive buttons made at creation, one per mounted file system.
    const std::vector<QToolButton*>& DriveButtons() const { return m_driveButtons; }

    // The mask presets and the command buttons (mask_presets.cpp).
    /// Appends `masks` to the mask text, trimmed, with no separator inserted; a blank mask text is replaced.
    void AddMasks(const std::string& masks);
    /// The preset buttons in their order on the window, each with the masks it adds.
    std::vector<std::pair<QToolButton*, std::string>> PresetButtons() const;
    void SB_MyBut1Click();
    void SB_MyBut2Click();
    /// "Options" and the About button: they ask for their windows.
    void SpeedButton22Click();
    void SpeedButton27Click();
    /// The custom buttons as they stand now.
    TCustomButtons CustomButtons() const;
    /// The Options window's edits of custom button `button` (1 or 2), each acting at once.
    void SetMyButCaption(int button, const QString& caption);
    void SetMyButVisible(int button, bool visible);

    // The options, as the Options window announces them; each acts at once.
    /// The font face and 9 points for this window's controls and the grid.
    void ApplyFontChoice(bool useArial);
    /// Whether a search in the Recent folder may apply the user's masks to the shortcut names; the mode's controls
    /// follow at once.
    void SetAllowFilterNameMode(bool allow);
    /// Whether the text search converts every file to UTF-8 first.
    void SetTryToReadAsUtf8(bool tryUtf8);
    /// Whether searches keep the listing index and take unchanged folders from it; from the next search on.
    void SetUseListingIndex(bool use);
    /// The folders (separated by ";", UTF-8) whose mounts the searches always list and never keep in the index;
    /// from the next search on.
    void SetUntrustedMounts(const std::string& list);
    /// Whether 'View target' searches leave out shortcuts to existing folders; a running search follows at once.
    void SetExcludeExistingDirTargets(bool exclude);
    /// One step of the grid's font-size cycle; announces the new size.
    void StepGridFontSize();
    /// The result filters as the Filter window announces them; a running walk applies them to the candidates
    /// that follow.
    void SetResultFilters(const TResultFilters& filters);

    /// The mask texts behind the two custom buttons (`button` 1 or 2).
    const std::string& MyButSearchText(int button) const;
    void SetMyButSearchText(int button, const std::string& masks);
    /// The Office recent folder, or empty when this system has none.
    const std::string& OfficeRecentDir() const { return FOfficeRecentDir; }

    /// The Search command.
    void BitBtn1Click();
    /// The Stop command: ends the running walk at its next check and marks the search as stopped.
    void BitBtn2Click();
    /// The "Filter" button: asks for the Filter window.
    void Button10Click();
    /// Empties the grid and releases every result; creates the searcher when there is none.
    void ClearAll();
    /// Records the combo box's text at the top of its history (at most 10 entries).
    void AddToHistory(QComboBox* combo);
    /// Switches the request controls off for a search and back on after it.
    void SetSearchControlsEnabled(bool enabled);
    /// The text-in-file switch: the text box, its Clear button, the case switch and the preview column follow it.
    void CB_FileCont_SearchChange();

    // Commands on the results (grid_commands.cpp); each acts on the record, never on the cell texts.
    /// Notepad: the current result in the text editor.
    void SpeedButton16Click();
    /// "Sel": the current result selected in the file manager.
    void SpeedButton20Click();
    /// A double click on a cell: "Name" opens the entry, "Folder" shows it in the file manager, "Shortcut Target"
    /// (target mode, an existing target) shows the target there.
    void StringGrid1DblClick(const QModelIndex& index);
    /// A right click at `position` (grid viewport coordinates) on any cell of a result, or the menu key on the
    /// current cell: the context menu of that entry. When the entry is gone afterwards, its row and record leave.
    void StringGrid1ContextPopup(const QPoint& position);
    /// "Export...": asks for a file and a format and writes every result into it (export_command.cpp). Does
    /// nothing while a search runs or without results.
    void ExportResults();
    /// Writes every result, in the grid's order and its column set's titles, to `file` in `format`: the file is
    /// replaced only once it is whole. A failure is shown to the user; returns whether the file was written.
    bool ExportResultsTo(const QString& file, ExportFormat format);

    // Rows kept true to the disk while they are shown (live_rows_command.cpp).
    /// Removes every row whose entry is gone (the row menu's "Remove gone rows", Ctrl+Shift+Del); nothing while a
    /// search runs.
    void RemoveGoneRows();
    /// What keeps the rows true: the watch of their folders, started as a search ends and let go by the next one
    /// or when the results are cleared.
    LiveRows* Live() const { return m_liveRows; }

    // Enter in one of the three request boxes starts a search; every key is passed on unchanged.
    void ComboBox1KeyPress(int key);
    void ComboBox2KeyPress(int key);
    void ComboBox3KeyPress(int key);

    void SetNormalColumnTitles();
    void SetTargetColumnTitles();

    /// Newest first by modification time, for the folders whose entries are most useful that way (Recent,
    /// Office recent, Internet cache). Sorting by a click on a column title will take this over.
    void SortResultsByModifiedNewestFirst();

    /// The searcher, or null after the window has closed.
    const TKvFileSearcher* Searcher() const { return m_searcher.get(); }
    ResultsModel* Model() const { return m_model; }
    /// True from the start of the Search command until it has finished.
    bool SearchRunning() const { return m_searching; }
    /// The last Search command's search, as prepared.
    const TPreparedSearch& PreparedSearch() const { return m_search; }
    /// The filters and the folder-target exclusion as the Filter and Options windows last set them.
    const TLiveOptions& LiveOptions() const { return m_liveOptions; }
    /// The Options window's 'Filter name' and UTF-8 switches as it last announced them.
    bool AllowFilterNameMode() const { return m_allowFilterNameMode; }
    bool TryToReadAsUtf8() const { return m_tryUtf8; }
    /// The Options window's listing-index switch as it last announced it.
    bool UseListingIndex() const { return m_useListingIndex; }
    /// The untrusted mounts' list as the Options window last announced it.
    const std::string& UntrustedMounts() const { return m_untrustedMounts; }
    /// The window state as the state-change handler last recorded it.
    TWindowState CurrentWindowState() const { return FCurState; }

Q_SIGNALS:
    /// A running search has just done `step`; the window shows it already.
    void searchStepDone(kelvane::TSearchStep step);
    /// The grid's font size changed to `points` (0: the default size).
    void gridFontSizeChanged(int points);
    /// The window is closing: the secondary windows close with it (the Options window saves its settings then).
    void closing();
    /// The "Filter" button was clicked: the Filter window is to be shown on its first page.
    void filterWindowRequested();
    /// "Options" was clicked: the Options window is to be shown.
    void optionsWindowRequested();
    /// The About button was clicked: the About window is to be shown, in the Options window's font choice.
    void aboutWindowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows what the running search reports: progress texts, new rows, the event points.
    class SearchEvents : public TSearchObserver {
    public:
        explicit SearchEvents(TForm1& window)
            : m_window(window)
        {
        }
        void ProgressText(const std::string& text) override;
        void LetEventsRun() override;
        void EarlyResult(std::size_t resultCount) override;
        int EventIntervalMs() const override;

    private:
        TForm1& m_window;
    };

    void createControls();
    void connectRequestControls();
    void connectPresetButtons();
    void createDriveButtons();
    void placeCustomButtons();
    QToolButton* customButton(int button) const;
    TSearchLocations specialLocations() const;
    void connectGridCommands();
    void connectExportCommand();
    void connectLiveRows();
    // "Remove gone rows" in `menu`, on when some row is gone.
    QAction* addRemoveGoneRowsAction(QMenu& menu);
    // The row menu of a row whose entry is gone.
    void showGoneRowMenu(const QPoint& position);
    // The result count, and when the watch of the folders met its limit, that live updates are off.
    QString foundTextNow() const;
    // " - live updates off for the rest (...)", said after the count once the watch limit is met.
    static QString liveUpdatesOffText();
    // The record of result row `row`, or none.
    const TKvFindElement* recordAt(int row) const;
    void removeVanishedRow(int row);
    void runContextAction(const QString& action, int row);
    void createSearcher();
    void processPendingEvents();
    qint64 workClockMs() const;
    // Whether a turn of the walk's events is due now: the least gap has passed since the last one.
    bool eventTurnDue() const;
    // Takes `text` as the latest progress text and shows it when its interval has passed.
    void takeProgressText(const std::string& text);
    // Shows the progress text that waits, if its interval has passed.
    void showWaitingProgressText();
    // The search shows `text` in the progress panel itself: any text that waits is dropped, and the interval
    // counts from now.
    void setProgressPanel(const QString& text);
    TSearchRequest snapshotRequest() const;
    void applyAdjustments(const TSearchAdjustments& adjustments);
    void runWalks();
    void switchTextSearchOff();
    void showWalkError(const TWalkError& error);
    bool writeOwnKeys();
    // The keys restoreNormalGeometry takes the texts of, in this order.
    static const std::vector<std::pair<std::string_view, std::string_view>>& normalGeometryReadKeys();
    // The place and size of the window when it is neither maximized nor minimized, as the last run left them.
    void restoreNormalGeometry(const std::vector<std::string>& texts);
    // The keys restoreExtractionLimits takes the texts of, in this order.
    static const std::vector<std::pair<std::string_view, std::string_view>>& extractionLimitKeys();
    /// Takes the extraction helper's limits from the window's section: ExtractSeconds (default 10), ExtractMemoryMB
    /// (512), ExtractTextMB (64) and the cache's ExtractCacheMB (1024); a value that is missing, not a number or out
    /// of range keeps its default. `texts` holds the values of extractionLimitKeys, in that order.
    void restoreExtractionLimits(const std::vector<std::string>& texts);
    std::vector<std::pair<std::string, std::string>> normalGeometryKeys() const;
    // Runs a command that keys ask for (Escape, F5, Ctrl+L, Ctrl+F).
    void createShortcuts();
    void setTabOrder();

    /// The mask texts behind the two custom buttons.
    std::string FMyBut1SearchText;
    std::string FMyBut2SearchText;
    std::string FOfficeRecentDir;

    // What the window-state handler has seen (see FormWindowStateChange).
    TWindowState FCurState = TWindowState::Normal;
    TWindowState FPrevState = TWindowState::Normal;
    int FMaxWidth = 0;
    int FMaxHeight = 0;
    bool FNormalAtMaxSeen = false;
    bool FShownOnce = false;

    // The options the Options window announced, read at the start of each search.
    bool m_allowFilterNameMode = true;
    bool m_tryUtf8 = false;
    // What the extraction helper may spend on one document or archive, from the settings.
    ExtractClientOptions m_extraction;
    // The most the cache of extracted texts may hold (ExtractCacheMB, default 1024; 0 keeps no texts).
    std::uint64_t m_textCacheCapBytes = std::uint64_t { 1024 } << 20;
    bool m_useListingIndex = true;
    std::string m_untrustedMounts;
    // Where the searches keep their listing index.
    std::unique_ptr<TIndexStore> m_indexStore;
    // The folders the searches went through, watched while the window runs: with the index on, those quiet since
    // need no status call on the next search. Outlives the searcher.
    std::unique_ptr<TWatchedFolders> m_watchedFolders;
    // The options a running walk reads for every candidate: only this thread, the walk's, writes them.
    TLiveOptions m_liveOptions;
    // The current or last search, as prepared.
    TPreparedSearch m_search;
    ResultsModel* m_model = nullptr;
    LiveRows* m_liveRows = nullptr;
    SearchEvents m_searchEvents { *this };
    std::unique_ptr<TKvFileSearcher> m_searcher;
    std::vector<QComboBox*> m_comboBoxes;
    std::vector<QCheckBox*> m_checkBoxes;
    std::vector<QToolButton*> m_speedButtons;
    std::vector<QPushButton*> m_plainButtons;
    std::vector<QToolButton*> m_driveButtons;
    // Which speed buttons were shown when the running search hid them.
    std::vector<std::pair<QToolButton*, bool>> m_speedButtonsShown;
    // When the last turn of the walk's events began and ended, and when the progress panel last changed (work
    // clock; -1: not in this search).
    qint64 m_lastTurnMs = -1;
    qint64 m_lastTurnEndMs = -1;
    qint64 m_progressShownMs = -1;
    // The latest progress text of the walk, while it waits for its interval.
    std::string m_waitingProgress;
    bool m_progressWaits = false;
    // The custom buttons' designed width and the second one's designed place.
    static constexpr int kCustomButtonWidth = 52;
    static constexpr int kCustomButton2Left = 410;
    // What a flat button needs around its caption.
    static constexpr int kCustomButtonPadding = 8;
    // The window's designed width, which the rows of controls keep when the window grows.
    static constexpr int kDesignWidth = 798;
    // The designed places of the blue "Filter" label and of "Exclude:", and the least gaps to what stands left of them.
    static constexpr int kFilterLabelLeft = 472;
    static constexpr int kFilterLabelGap = 10;
    static constexpr int kExcludeLabelLeft = 514;
    static constexpr int kExcludeLabelGap = 10;
    bool m_searching = false;
    bool m_closeRequested = false;
    bool m_layingOut = false;
    // The grid's font size when the Arial choice was switched on; switching it off brings it back.
    int m_gridSizeBeforeArial = 0;
    bool m_arialChosen = false;
};

} // namespace kelvane
