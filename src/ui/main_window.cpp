#include "ui/main_window.h"

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/watched_folders.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "index/index_store.h"
#include "places/office_recent.h"
#include "places/special_folders.h"
#include "settings/ini_file.h"
#include "settings/prop_storage.h"
#include "ui/form_font.h"
#include "ui/history_combo_box.h"
#include "ui/product_info.h"
#include "ui/product_pages.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"
#include "ui/widget_properties.h"

namespace kelvane {

namespace {

const QColor kLinkBlue(0, 0, 255);

// The status bar panel that shows the web site.
constexpr int kWebSitePanel = 2;

// Below the grid: the request rows above it, the status bar and the margins.
constexpr int kGridWidthMargin = 16;
constexpr int kGridHeightMargin = 182;

// Font sizes larger than this in a hand-edited settings file are taken for a mistake.
constexpr long long kLargestGridFontSize = 72;

const char* const kSaveFailedMessage = "Error. Error saving values to kelvane.cfg file. File access denied.";
const char* const kGridFontSizeKey = "Grid.Font.Size";

std::string columnWidthKey(int column)
{
    return "Grid.C" + std::to_string(column) + ".Width";
}

TWindowState stateOf(Qt::WindowStates states)
{
    if (states & Qt::WindowMinimized)
        return TWindowState::Minimized;
    if (states & Qt::WindowMaximized)
        return TWindowState::Maximized;
    return TWindowState::Normal;
}

// A stored number as the settings file holds it, or nothing when the text is not an integer.
std::optional<long long> storedInteger(const std::string& text)
{
    return ParseIniInteger(TrimIni(text));
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , IniPropStorage1(std::make_unique<TIniPropStorage>())
{
    setObjectName(QStringLiteral("Form1"));
    IniPropStorage1->IniSection = "Form";
    IniPropStorage1->SessionProperties = kSessionProperties;

    m_showMessage = [this](const QString& text) {
        QMessageBox::information(this, QString::fromLatin1(ProductInfo::ProductName), text);
    };
    m_openUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    m_specialFolder = [](int csidl) { return GetSpecialFolderPath(csidl); };

    createControls();
    m_model = new ResultsModel(this);
    StringGrid1->setResultsModel(m_model);

    // The text box, its Clear button, the case switch and the preview column follow the switch from the start.
    connect(CB_FileCont_Search, &QCheckBox::toggled, this, [this] { CB_FileCont_SearchChange(); });
    CB_FileCont_SearchChange();

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(SpeedButton24, &QToolButton::clicked, this, [this] { SpeedButton24Click(); });
    connect(StatusBar1, &StatusPanelBar::clicked, this, [this](const QPoint& position) { StatusBar1Click(position); });
    StatusBar1->OnDrawPanel = [this](QPainter& painter, int panel, const QRect& rect) {
        StatusBar1DrawPanel(painter, panel, rect);
    };
    for (QComboBox* combo : m_comboBoxes)
        combo->installEventFilter(this);
    connectGridCommands();
    connectExportCommand();
    connectLiveRows();
    connectRequestControls();
    connectPresetButtons();
    createShortcuts();

    FormCreate();
    // After FormCreate, which makes the drive buttons.
    setTabOrder();
    // The settings of the last run come back as the window is made, before any other window exists.
    WidgetProperties properties(this);
    IniPropStorage1->Restore(properties);
    placeCustomButtons();
    layoutControls();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromLatin1(ProductInfo::ProductName) + QLatin1Char(' ')
        + QString::fromLatin1(ProductInfo::ProductVersion));

    createSearcher();
    createDriveButtons();

    IniPropStorage1->IniSection = "Form";
    std::vector<std::string> texts
        = IniPropStorage1->ReadStrings({ { "MyBut1_SearchText", "" }, { "MyBut2_SearchText", "" } });
    FMyBut1SearchText = std::move(texts[0]);
    FMyBut2SearchText = std::move(texts[1]);

    // Before any search the normal column set holds: the folder column, no target columns.
    StringGrid1->setColumnHidden(colFolder, false);
    StringGrid1->setColumnHidden(colTarget, true);
    StringGrid1->setColumnHidden(colTargetExists, true);

    IniPropStorage1->AddStoredValue(kGridFontSizeKey);
    for (int column = 0; column < kColumnCount; ++column)
        IniPropStorage1->AddStoredValue(columnWidthKey(column));

    FOfficeRecentDir = FindOfficeRecentFolder();
    if (!TrimRequestText(FOfficeRecentDir).empty())
        SpeedButton25->show();
}

void TForm1::FormShow()
{
    // The window state of the last run comes back at the first show only; the maximize itself waits until the
    // state record below is reset, so that the handler sees the window go from normal to maximized.
    bool maximize = false;
    if (!FShownOnce) {
        // One read of the settings file for all of them: it may be large.
        std::vector<std::pair<std::string_view, std::string_view>> keys = normalGeometryReadKeys();
        keys.insert(keys.end(), extractionLimitKeys().begin(), extractionLimitKeys().end());
        keys.emplace_back("WindowStateMaximized", "0");
        std::vector<std::string> texts = IniPropStorage1->ReadStrings(keys);
        const std::string maximized = std::move(texts.back());
        texts.pop_back();
        const auto middle = texts.begin() + static_cast<std::ptrdiff_t>(normalGeometryReadKeys().size());
        restoreNormalGeometry(std::vector<std::string>(texts.begin(), middle));
        restoreExtractionLimits(std::vector<std::string>(middle, texts.end()));
        maximize = ParseIniInteger(maximized).value_or(0) != 0;
        FShownOnce = true;
    }

    const std::optional<long long> size = storedInteger(IniPropStorage1->StoredValue(kGridFontSizeKey));
    if (size && *size >= 0 && *size <= kLargestGridFontSize) {
        StringGrid1->setFontSize(static_cast<int>(*size));
        Q_EMIT gridFontSizeChanged(StringGrid1->fontSize());
    }

    // A width of 0 (or one that is no width at all) leaves the column as it is.
    const long long widest = StringGrid1->horizontalHeader()->maximumSectionSize();
    for (int column = 0; column < kColumnCount; ++column) {
        const long long width = storedInteger(IniPropStorage1->StoredValue(columnWidthKey(column)))
                                    .value_or(StringGrid1->keptColumnWidth(column));
        if (width > 0 && width <= widest)
            StringGrid1->setKeptColumnWidth(column, static_cast<int>(width));
    }

    FCurState = TWindowState::Normal;
    FPrevState = TWindowState::Normal;
    if (maximize)
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
}

void TForm1::FormResize()
{
    // The grid takes the room the window gains; the status bar stays at the bottom.
    StringGrid1->resize(width() - kGridWidthMargin, height() - kGridHeightMargin);
    StatusBar1->setGeometry(0, height() - StatusBar1->height(), width(), StatusBar1->height());
    layoutControls();
}

void TForm1::FormWindowStateChange(TWindowState state)
{
    // A report of the state already seen is no change; taking it for one would lose the state before it.
    if (state == FCurState)
        return;
    const bool atMaximizedSize = width() == FMaxWidth && height() == FMaxHeight;
    if (state == TWindowState::Maximized) {
        FMaxWidth = width();
        FMaxHeight = height();
    }
    if (!FNormalAtMaxSeen && state == TWindowState::Normal && FCurState == TWindowState::Maximized && atMaximizedSize)
        FNormalAtMaxSeen = true;
    // Some window systems report a maximized window as normal on its way to minimized; it is still maximized.
    if (FNormalAtMaxSeen && state == TWindowState::Minimized && FCurState == TWindowState::Normal && atMaximizedSize)
        FCurState = TWindowState::Maximized;
    const bool maximize = FCurState == TWindowState::Minimized && FPrevState == TWindowState::Maximized;
    FPrevState = FCurState;
    FCurState = state;
    // Maximizing reports a state change of its own, so the record above is brought up to date first.
    if (maximize)
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
}

bool TForm1::FormCloseQuery()
{
    hide();
    // The Options window saves its settings as it closes.
    Q_EMIT closing();

    ClearAll();
    m_model->setResults(nullptr);
    m_searcher.reset();

    // An empty mask text is kept as one blank: it reads back empty, and the default masks are not used next time.
    if (RequestText(ComboBox2).isEmpty())
        ComboBox2->setEditText(QStringLiteral(" "));

    // The window's keys and the storage's save go in one rewrite of the settings file, which may be large.
    if (!writeOwnKeys())
        m_showMessage(QString::fromLatin1(kSaveFailedMessage));
    return true;
}

bool TForm1::writeOwnKeys()
{
    TIniPropStorage& storage = *IniPropStorage1;
    // A window minimized from the maximized state is not maximized.
    const bool maximized = stateOf(windowState()) == TWindowState::Maximized;
    // One rewrite for all of them and the session properties. A file that cannot take it keeps what it held.
    std::vector<std::pair<std::string, std::string>> keys { { "MyBut1_SearchText", FMyBut1SearchText },
        { "MyBut2_SearchText", FMyBut2SearchText }, { "ComboBox1_Text", ToUtf8(RequestText(ComboBox1)) },
        { "ComboBox2_Text", ToUtf8(RequestText(ComboBox2)) }, { "WindowStateMaximized", maximized ? "1" : "0" } };
    for (auto& key : normalGeometryKeys())
        keys.push_back(std::move(key));
    storage.SetStoredValue(kGridFontSizeKey, std::to_string(StringGrid1->fontSize()));
    for (int column = 0; column < kColumnCount; ++column)
        storage.SetStoredValue(columnWidthKey(column), std::to_string(StringGrid1->keptColumnWidth(column)));
    WidgetProperties properties(this);
    return storage.SaveWith(properties, keys);
}

void TForm1::RestoreRequestTexts(bool loadLastTexts)
{
    // A desktop that keeps no Recent folder starts in the home folder, not in a folder that is not there.
    std::string recentFolder = m_specialFolder(CSIDL_RECENT);
    struct stat status {};
    if (recentFolder.empty() || ::stat(recentFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        recentFolder = HomeFolder();
    const std::string defaultMasks = m_allowFilterNameMode ? std::string() : std::string(kShortcutMasks);
    if (loadLastTexts) {
        const std::vector<std::string> texts
            = IniPropStorage1->ReadStrings({ { "ComboBox1_Text", recentFolder }, { "ComboBox2_Text", defaultMasks } });
        SetRequestText(ComboBox1, FromUtf8(texts[0]));
        SetRequestText(ComboBox2, FromUtf8(texts[1]));
    } else {
        ComboBox1->setEditText(FromUtf8(recentFolder));
        ComboBox2->setEditText(FromUtf8(defaultMasks));
    }
    UpdateBaseFolderState();
    CB_FileCont_SearchChange();
}

void TForm1::StatusBar1Click(const QPoint& position)
{
    const int panels = StatusBar1->panelCount();
    if (panels == 0)
        return;
    // The panel under the mouse by the designed widths; anything right of the last one counts for the last.
    int clicked = panels - 1;
    int right = 0;
    for (int panel = 0; panel < panels; ++panel) {
        right += StatusBar1->panelWidth(panel);
        if (right > position.x()) {
            clicked = panel;
            break;
        }
    }
    if (clicked == kWebSitePanel && m_openUrl)
        m_openUrl(WebSiteAddress());
}

void TForm1::StatusBar1DrawPanel(QPainter& painter, int panel, const QRect& rect)
{
    if (panel != kWebSitePanel)
        return;
    painter.setPen(kLinkBlue);
    painter.drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        StatusBar1->panelText(panel));
}

void TForm1::SpeedButton24Click()
{
    close();
}

void TForm1::ApplyFontChoice(bool useArial)
{
    // Switched off, the choice gives back the look of a start: the grid its size from before, the controls the
    // window's own font (ApplyFormFont).
    if (useArial && !m_arialChosen)
        m_gridSizeBeforeArial = StringGrid1->fontSize();
    const bool restoreSize = !useArial && m_arialChosen;
    m_arialChosen = useArial;
    ApplyFormFont(this, useArial);
    if (restoreSize)
        StringGrid1->setFontSize(m_gridSizeBeforeArial);
    // The captions have a new size: the custom buttons and what stands right of them follow.
    placeCustomButtons();
    layoutControls();
    Q_EMIT gridFontSizeChanged(StringGrid1->fontSize());
}

void TForm1::SetAllowFilterNameMode(bool allow)
{
    m_allowFilterNameMode = allow;
    UpdateBaseFolderState();
}

void TForm1::SetTryToReadAsUtf8(bool tryUtf8)
{
    m_tryUtf8 = tryUtf8;
}

void TForm1::SetExcludeExistingDirTargets(bool exclude)
{
    // A running walk reads it for every candidate that follows.
    m_liveOptions.ExcludeExistingDirTargets = exclude;
}

void TForm1::StepGridFontSize()
{
    Q_EMIT gridFontSizeChanged(StringGrid1->stepFontSize());
}

void TForm1::SetResultFilters(const TResultFilters& filters)
{
    // A running walk reads them for every candidate that follows.
    m_liveOptions.Filters = filters;
}

void TForm1::Button10Click()
{
    Q_EMIT filterWindowRequested();
}

const std::string& TForm1::MyButSearchText(int button) const
{
    return button == 2 ? FMyBut2SearchText : FMyBut1SearchText;
}

void TForm1::SetMyButSearchText(int button, const std::string& masks)
{
    (button == 2 ? FMyBut2SearchText : FMyBut1SearchText) = masks;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ComboBox1)
            ComboBox1KeyPress(key);
        else if (watched == ComboBox2)
            ComboBox2KeyPress(key);
        else if (watched == ComboBox3)
            ComboBox3KeyPress(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from minimized is shown again by the window system; that is no new show.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FormWindowStateChange(stateOf(windowState()));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_searching) {
        // The walk still holds the searcher: stop it, and close once the Search command has finished.
        BitBtn2Click();
        m_closeRequested = true;
        event->ignore();
        return;
    }
    // The close query saves the session properties and the grid's values with the window's own keys.
    event->setAccepted(FormCloseQuery());
}

} // namespace kelvane
