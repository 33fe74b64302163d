#include "ui/main_window.h"

#include <algorithm>
#include <climits>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <typeinfo>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include "content/upper_case.h"
#include "engine/find_element.h"
#include "engine/kv_error.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "settings/ini_file.h"
#include "settings/prop_storage.h"
#include "shell/code_page.h"
#include "shell/special_folders.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/form_font.h"
#include "ui/options_window.h"
#include "ui/product_info.h"
#include "ui/search_texts.h"
#include "ui/status_bar.h"
#include "ui/widget_properties.h"

namespace kelvane {

namespace {

constexpr int kClientWidth = 798;
constexpr int kClientHeight = 554;
const QColor kWindowColor(250, 250, 240);
const QColor kMoneyGreen(192, 220, 192);
const QColor kWarningRed(255, 0, 0);
const QColor kLinkBlue(0, 0, 255);

// Status bar panels, from the left.
constexpr int kProgressPanel = 0;
constexpr int kStatePanel = 1;
constexpr int kWebSitePanel = 2;

// The text search reads files in blocks of this size, so a longer text could never be found.
constexpr qsizetype kMaxTextToFindBytes = 0x80000;

constexpr int kHistorySize = 10;

constexpr qreal kInterfacePointSize = 8;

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

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A special folder that this system lacks comes back empty and matches nothing.
bool isFolderWithOrWithoutSlash(const std::string& text, const std::string& folder)
{
    return !folder.empty() && (text == folder || text == folder + '/');
}

bool isSameFolderWithSlash(const std::string& text, const std::string& folder)
{
    return !folder.empty() && WithTrailingSlash(text) == WithTrailingSlash(folder);
}

bool isExistingNonFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string demangledTypeName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : mangled;
    std::free(readable);
    return name;
}

QIcon themeIcon(const QWidget* owner, const char* name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? owner->style()->standardIcon(fallback) : icon;
}

template <typename Control>
Control* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

void paintBackground(QWidget* control, const QColor& color)
{
    QPalette colors = control->palette();
    colors.setColor(QPalette::Window, color);
    control->setPalette(colors);
    control->setAutoFillBackground(true);
}

void paintText(QWidget* control, const QColor& color)
{
    QPalette colors = control->palette();
    colors.setColor(QPalette::WindowText, color);
    control->setPalette(colors);
}

} // namespace

void FitWidthToText(QWidget* control)
{
    const int needed = control->sizeHint().width();
    if (needed > control->width())
        control->resize(needed, control->height());
}

void UseInterfaceFont(QWidget* window)
{
    // The controls' sizes were laid out for an interface font of 8 points; a larger default would clip captions
    // and the grid's dates.
    QFont interfaceFont = window->font();
    if (interfaceFont.pointSizeF() > kInterfacePointSize) {
        interfaceFont.setPointSizeF(kInterfacePointSize);
        window->setFont(interfaceFont);
    }
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , IniPropStorage1(std::make_unique<TIniPropStorage>())
{
    setObjectName(QStringLiteral("Form1"));
    resize(kClientWidth, kClientHeight);
    paintBackground(this, kWindowColor);
    UseInterfaceFont(this);
    IniPropStorage1->IniSection = "Form";
    IniPropStorage1->SessionProperties = kSessionProperties;

    m_showMessage = [this](const QString& text) {
        QMessageBox::information(this, QString::fromLatin1(ProductInfo::ProductName), text);
    };
    m_openUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };

    createControls();
    m_model = new ResultsModel(this);
    StringGrid1->setResultsModel(m_model);

    // The text box, its Clear button, the case switch and the preview column follow the switch from the start.
    connect(CB_FileCont_Search, &QCheckBox::toggled, this, [this] { CB_FileCont_SearchChange(); });
    CB_FileCont_SearchChange();

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(SpeedButton24, &QToolButton::clicked, this, [this] { SpeedButton24Click(); });
    connect(StatusBar1, &StatusPanelBar::clicked, this, [this](const QPoint& position) { StatusBar1Click(position); });
    StatusBar1->OnDrawPanel = [this](QPainter& painter, int panel, const QRect& rect) {
        StatusBar1DrawPanel(painter, panel, rect);
    };
    for (QComboBox* combo : m_comboBoxes)
        combo->installEventFilter(this);

    FormCreate();
    // The settings of the last run come back as the window is made, before any other window exists.
    WidgetProperties properties(this);
    IniPropStorage1->Restore(properties);
}

TForm1::~TForm1()
{
    // The secondary windows reach back into this one; they go first.
    delete Form2;
    delete Form6;
    delete Form5;
}

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromLatin1(ProductInfo::ProductName) + QLatin1Char(' ')
        + QString::fromLatin1(ProductInfo::ProductVersion));

    m_searcher = std::make_unique<TKvFileSearcher>();
    hookSearcher();
    m_model->setSearcher(m_searcher.get());

    IniPropStorage1->IniSection = "Form";
    FMyBut1SearchText = IniPropStorage1->ReadString("MyBut1_SearchText", "");
    FMyBut2SearchText = IniPropStorage1->ReadString("MyBut2_SearchText", "");

    // Before any search the normal column set holds: the folder column, no target columns.
    StringGrid1->setColumnHidden(colFolder, false);
    StringGrid1->setColumnHidden(colTarget, true);
    StringGrid1->setColumnHidden(colTargetExists, true);

    IniPropStorage1->AddStoredValue(kGridFontSizeKey);
    for (int column = 0; column < kColumnCount; ++column)
        IniPropStorage1->AddStoredValue(columnWidthKey(column));
}

void TForm1::FormShow()
{
    // The window state of the last run comes back at the first show only; the maximize itself waits until the
    // state record below is reset, so that the handler sees the window go from normal to maximized.
    bool maximize = false;
    if (!FShownOnce) {
        maximize = IniPropStorage1->ReadBoolean("WindowStateMaximized", false);
        FShownOnce = true;
    }

    const std::optional<long long> size = storedInteger(IniPropStorage1->StoredValue(kGridFontSizeKey));
    if (size && *size >= 0 && *size <= kLargestGridFontSize) {
        StringGrid1->setFontSize(static_cast<int>(*size));
        if (Form6)
            Form6->SpeedButton1->setText(GridFontSizeCaption(StringGrid1->fontSize()));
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
    if (Form6)
        Form6->close();
    if (Form5)
        Form5->close();

    ClearAll();
    m_model->setSearcher(nullptr);
    m_searcher.reset();

    // An empty mask text is kept as one blank: it reads back empty, and the default masks are not used next time.
    if (ComboBox2->currentText().isEmpty())
        ComboBox2->setEditText(QStringLiteral(" "));

    if (!writeOwnKeys())
        m_showMessage(QString::fromLatin1(kSaveFailedMessage));
    return true;
}

bool TForm1::writeOwnKeys()
{
    TIniPropStorage& storage = *IniPropStorage1;
    // The first write that fails ends the writes: the ones after it would fail the same way.
    if (!storage.WriteString("MyBut1_SearchText", FMyBut1SearchText)
        || !storage.WriteString("MyBut2_SearchText", FMyBut2SearchText)
        || !storage.WriteString("ComboBox1_Text", toUtf8(ComboBox1->currentText()))
        || !storage.WriteString("ComboBox2_Text", toUtf8(ComboBox2->currentText())))
        return false;
    storage.SetStoredValue(kGridFontSizeKey, std::to_string(StringGrid1->fontSize()));
    for (int column = 0; column < kColumnCount; ++column)
        storage.SetStoredValue(columnWidthKey(column), std::to_string(StringGrid1->keptColumnWidth(column)));
    // A window minimized from the maximized state is not maximized.
    return storage.WriteBoolean("WindowStateMaximized", stateOf(windowState()) == TWindowState::Maximized);
}

void TForm1::RestoreRequestTexts()
{
    // Without the Options window its design choices hold: the texts come back, 'Filter name' mode is allowed.
    const bool load = !Form6 || Form6->CB_Load_ComboBoxes->isChecked();
    const bool allowFilterName = Form6 ? Form6->CB_AllowFNMode->isChecked() : m_allowFilterNameMode;
    const std::string recentFolder = GetSpecialFolderPath(CSIDL_RECENT);
    const std::string defaultMasks = allowFilterName ? std::string() : std::string(kShortcutMasks);
    if (load) {
        ComboBox1->setEditText(fromUtf8(IniPropStorage1->ReadString("ComboBox1_Text", recentFolder)));
        ComboBox2->setEditText(fromUtf8(IniPropStorage1->ReadString("ComboBox2_Text", defaultMasks)));
    } else {
        ComboBox1->setEditText(fromUtf8(recentFolder));
        ComboBox2->setEditText(fromUtf8(defaultMasks));
    }
    if (Form6)
        StringGrid1->setUseAlternateColor(Form6->CB_Grid_UseAColor->isChecked());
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
        m_openUrl(QUrl(QString::fromLatin1(ProductInfo::WebSiteAddress)));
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
    ApplyFormFont(this, useArial);
    if (Form6) {
        Form6->SpeedButton1->setText(GridFontSizeCaption(kChosenFontPointSize));
        ApplyFormFont(Form6, useArial);
    }
}

void TForm1::SetExcludeExistingDirTargets(bool exclude)
{
    m_excludeExistingDirTargets = exclude;
    if (m_searcher)
        m_searcher->ExcludeExistingDirTargets = exclude;
}

void TForm1::createControls()
{
    auto label = [this](const char* name, int left, int top, int width, int height, const char* text) {
        auto* control = place<QLabel>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        FitWidthToText(control);
        return control;
    };
    auto comboBox = [this](const char* name, int left, int top, int width, int height) {
        auto* control = place<QComboBox>(this, name, left, top, width, height);
        control->setEditable(true);
        control->setMaxVisibleItems(kHistorySize);
        // The history is kept by the Search command, not by Enter.
        control->setInsertPolicy(QComboBox::NoInsert);
        control->setCompleter(nullptr);
        // The text to find may be as long as one block of the text search, and one byte longer is refused.
        control->lineEdit()->setMaxLength(INT_MAX);
        m_comboBoxes.push_back(control);
        return control;
    };
    auto checkBox = [this](const char* name, int left, int top, int width, int height, const char* text,
                        const char* hint, bool checked) {
        auto* control = place<QCheckBox>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        if (*hint)
            control->setToolTip(QString::fromUtf8(hint));
        control->setChecked(checked);
        FitWidthToText(control);
        m_checkBoxes.push_back(control);
        return control;
    };
    auto speedButton = [this](const char* name, int left, int top, int width, int height, const char* text,
                           const char* hint) {
        auto* control = place<QToolButton>(this, name, left, top, width, height);
        control->setAutoRaise(true);
        control->setFocusPolicy(Qt::NoFocus);
        control->setText(QString::fromUtf8(text));
        if (*hint)
            control->setToolTip(QString::fromUtf8(hint));
        m_speedButtons.push_back(control);
        return control;
    };
    auto glyphButton = [&](const char* name, int left, int top, int width, int height, const char* hint,
                           const char* iconName, QStyle::StandardPixmap fallback) {
        auto* control = speedButton(name, left, top, width, height, "", hint);
        control->setIcon(themeIcon(this, iconName, fallback));
        control->setIconSize(QSize(16, 16));
        control->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return control;
    };
    auto button = [this](const char* name, int left, int top, int width, int height, const char* text) {
        auto* control = place<QPushButton>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        return control;
    };

    // Base folder row.
    Label1 = label("Label1", 8, 12, 62, 16, "Base folder:");
    paintBackground(Label1, kMoneyGreen);
    ComboBox1 = comboBox("ComboBox1", 84, 8, 476, 23);
    Button1 = button("Button1", 560, 7, 24, 24, "...");
    m_plainButtons.push_back(Button1);
    Label3 = label("Label3", 584, 11, 10, 16, "   ");
    paintBackground(Label3, kWarningRed);
    Label3->setToolTip(QStringLiteral("Directory does not exist"));
    Label3->hide();
    CB_Subfolders = checkBox("CB_Subfolders", 597, 9, 75, 19, "subfolders", "Check subfolders", true);
    CB_Files = checkBox("CB_Files", 681, 9, 41, 19, "files", "Search for files", true);
    CB_Folders = checkBox("CB_Folders", 736, 9, 56, 19, "folders", "Search for folders", true);

    // Quick locations.
    CB_Target = checkBox("CB_Target", 8, 41, 51, 19, "target", "'View target' mode", false);
    SpeedButton19 = speedButton("SpeedButton19", 84, 40, 48, 22, "Recent", "");
    SpeedButton1 = speedButton("SpeedButton1", 131, 40, 54, 22, "Desktop", "");
    SpeedButton2 = speedButton("SpeedButton2", 183, 40, 39, 22, "Docs", "Documents");
    SpeedButton21 = speedButton("SpeedButton21", 219, 40, 50, 22, "Startm", "Startmenu");
    SpeedButton18 = speedButton("SpeedButton18", 266, 40, 44, 22, "IE Fav", "IE Favorites");
    SpeedButton3 = speedButton("SpeedButton3", 310, 40, 59, 22, "IE Cache", "");
    SpeedButton25 = speedButton("SpeedButton25", 367, 40, 63, 22, "Office rec", "MS Office recent");
    SpeedButton25->hide();
    Label10 = label("Label10", 448, 43, 36, 16, "Drives:");
    paintText(Label10, palette().color(QPalette::Dark));
    Label10->hide();

    // Mask row.
    Label8 = label("Label8", 8, 76, 39, 16, "Search:");
    paintBackground(Label8, kMoneyGreen);
    ComboBox2 = comboBox("ComboBox2", 84, 70, 475, 23);
    Edit1 = place<QLineEdit>(this, "Edit1", 84, 70, 74, 23);
    Edit1->setText(QString::fromLatin1(kShortcutMasks));
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);
    Edit1->hide();
    Label9 = label("Label9", 164, 74, 36, 16, "Name:");
    Label9->hide();
    SpeedButton17 = speedButton("SpeedButton17", 560, 70, 23, 25, "X", "Clear");
    Button10 = button("Button10", 597, 70, 52, 25, "Filter");
    m_plainButtons.push_back(Button10);
    BitBtn1 = button("BitBtn1", 668, 70, 75, 25, "Search");
    BitBtn1->setIcon(themeIcon(this, "edit-find", QStyle::SP_FileDialogContentsView));
    BitBtn2 = button("BitBtn2", 744, 70, 47, 25, "Stop");
    BitBtn2->setIcon(themeIcon(this, "process-stop", QStyle::SP_BrowserStop));
    BitBtn2->setToolTip(QStringLiteral("Stop search"));
    BitBtn2->setEnabled(false);

    // Mask presets and custom buttons.
    SpeedButton14 = speedButton("SpeedButton14", 84, 102, 30, 22, "doc", "");
    SpeedButton11 = speedButton("SpeedButton11", 112, 102, 24, 22, "xls", "");
    SpeedButton4 = speedButton("SpeedButton4", 134, 102, 42, 22, "Image", "");
    SpeedButton5 = speedButton("SpeedButton5", 175, 102, 40, 22, "Video", "");
    SpeedButton6 = speedButton("SpeedButton6", 214, 102, 40, 22, "Audio", "");
    SpeedButton9 = speedButton("SpeedButton9", 252, 102, 36, 22, "Arch", "Archives");
    SpeedButton7 = speedButton("SpeedButton7", 285, 102, 33, 22, "Text", "");
    SpeedButton26 = speedButton("SpeedButton26", 316, 102, 28, 22, "Sht", "Shortcuts");
    SpeedButton13 = speedButton("SpeedButton13", 344, 102, 18, 22, "**", "");
    SB_MyBut1 = speedButton("SB_MyBut1", 360, 102, 52, 22, "MyBut1", "");
    SB_MyBut2 = speedButton("SB_MyBut2", 410, 102, 52, 22, "MyBut2", "");
    SB_MyBut2->hide();
    Lab_FilExc = label("Lab_FilExc", 472, 105, 27, 16, "Filter");
    paintText(Lab_FilExc, kLinkBlue);
    Lab_FilExc->hide();
    Label11 = label("Label11", 514, 105, 44, 16, "Exclude:");
    Label11->hide();
    CB_Windows = checkBox("CB_Windows", 570, 104, 89, 19, "", "", false);
    CB_Windows->hide();
    CB_PrFiles = checkBox("CB_PrFiles", 662, 104, 74, 19, "", "", false);
    CB_PrFiles->hide();

    // Text in files, and the grid's tool buttons.
    CB_FileCont_Search = checkBox("CB_FileCont_Search", 8, 130, 71, 19, "text in file", "", false);
    ComboBox3 = comboBox("ComboBox3", 84, 128, 342, 23);
    ComboBox3->hide();
    SpeedButton23 = speedButton("SpeedButton23", 428, 127, 23, 25, "X", "Clear");
    CB_FileCont_CaseSens = checkBox("CB_FileCont_CaseSens", 464, 130, 74, 19, "Case sens.", "", false);
    SpeedButton15 = glyphButton("SpeedButton15", 570, 127, 22, 25, "Autosize visible rows of current column",
        "zoom-fit-best", QStyle::SP_ToolBarHorizontalExtensionButton);
    SpeedButton12 = glyphButton("SpeedButton12", 592, 127, 22, 25, "Copy grid contents to clipboard", "edit-copy",
        QStyle::SP_FileDialogDetailedView);
    SpeedButton16 = glyphButton("SpeedButton16", 615, 127, 22, 25, "Open file with Notepad",
        "accessories-text-editor", QStyle::SP_FileIcon);
    SpeedButton20 = speedButton("SpeedButton20", 637, 127, 24, 25, "Sel", "Select in Explorer (db.click col.4)");
    SpeedButton27 = glyphButton("SpeedButton27", 662, 127, 24, 25, "About...", "help-about",
        QStyle::SP_MessageBoxInformation);
    SpeedButton22 = speedButton("SpeedButton22", 686, 127, 52, 25, "Options", "");
    SpeedButton24 = speedButton("SpeedButton24", 741, 127, 50, 25, "Close", "");

    StringGrid1 = place<ResultsGrid>(this, "StringGrid1", 8, 158, 783, 372);

    StatusBar1 = place<StatusPanelBar>(this, "StatusBar1", 0, 531, 798, 23);
    StatusBar1->addPanel(551);
    StatusBar1->addPanel(146);
    StatusBar1->addPanel(82);
    StatusBar1->setPanelOwnerDrawn(kWebSitePanel, true);
    StatusBar1->setPanelText(kWebSitePanel, QString::fromLatin1(ProductInfo::WebSiteDomain));
}

void TForm1::hookSearcher()
{
    m_searcher->ExcludeExistingDirTargets = m_excludeExistingDirTargets;
    m_searcher->OnProcessMessages = [this] { processPendingEvents(); };
    m_searcher->OnProgressText = [this](const std::string& text) {
        StatusBar1->setPanelText(kProgressPanel, fromUtf8(text));
    };
    m_searcher->OnEarlyResult = [this](std::size_t) { m_model->syncRowCount(); };
}

void TForm1::processPendingEvents()
{
    // The rows found so far become visible before the window repaints. Growing the grid costs a relayout and a
    // repaint, so it happens a few times a second rather than at every pass: at every pass it would take several
    // times longer than the walk itself.
    if (!m_rowSyncClock.isValid() || m_rowSyncClock.elapsed() >= kRowSyncIntervalMs) {
        m_model->syncRowCount();
        m_rowSyncClock.start();
    }
    QCoreApplication::processEvents();
}

void TForm1::SetNormalColumnTitles()
{
    m_model->setColumnTitles(ColumnSet::Normal);
}

void TForm1::SetTargetColumnTitles()
{
    m_model->setColumnTitles(ColumnSet::Target);
}

void TForm1::BitBtn1Click()
{
    if (m_searching)
        return;
    m_searching = true;

    // Sizes are already grouped with spaces by the result texts; nothing process-wide to switch here.
    QElapsedTimer clock;
    clock.start();
    m_rowSyncClock.invalidate();

    const QString savedCaption = windowTitle();
    setWindowTitle(QStringLiteral("Searching..."));
    StatusBar1->setPanelText(kStatePanel, QStringLiteral("Searching..."));
    StatusBar1->setPanelText(kProgressPanel, QStringLiteral(" (0) ") + TrimBlanks(ComboBox1->currentText()));

    StringGrid1->setFocus();
    SelectGridCell(StringGrid1, 1, colNr);

    ClearAll();
    SetSearchControlsEnabled(false);

    if (!CB_Files->isChecked() && !CB_Folders->isChecked())
        CB_Files->setChecked(true);

    AddToHistory(ComboBox1);
    AddToHistory(ComboBox2);
    AddToHistory(ComboBox3);

    splitFileBase();

    const bool targetMode = CB_Target->isChecked() && !CB_Target->isHidden();
    if (targetMode)
        SetTargetColumnTitles();
    else
        SetNormalColumnTitles();
    StringGrid1->setColumnHidden(colFolder, targetMode);
    StringGrid1->setColumnHidden(colTarget, !targetMode);
    StringGrid1->setColumnHidden(colTargetExists, !targetMode);
    m_searcher->TargetMode = targetMode;
    // The list comes in ascending order of its numbers.
    m_model->setColumnTitle(colNr, m_model->columnTitle(colNr) + QChar(0x25B3));

    // In the Recent folder the user's masks apply to the names of the shortcuts.
    const std::string recentFolder = GetSpecialFolderPath(CSIDL_RECENT);
    {
        const std::string baseText = toUtf8(ComboBox1->currentText());
        m_searcher->FilterNameMode = m_allowFilterNameMode
            && (isSameFolderWithSlash(baseText, recentFolder) || isSameFolderWithSlash(baseText, FOfficeRecentDir));
    }

    const QString textToFind = ComboBox3->currentText();
    const bool textGiven = !TrimBlanks(textToFind).isEmpty();
    m_searcher->TextSearch = CB_FileCont_Search->isChecked() && textGiven;
    if (CB_FileCont_Search->isChecked() && !textGiven)
        switchTextSearchOff();
    if (textToFind.toUtf8().size() > kMaxTextToFindBytes) {
        switchTextSearchOff();
        m_searcher->TextSearch = false;
        m_showMessage(QStringLiteral("Exception. Buffer too small."));
    }

    // The result filters come with the Filter window; none is active yet.
    Lab_FilExc->hide();
    m_searcher->FilterActive = false;
    Lab_FilExc->setVisible(
        m_searcher->FilterActive || (m_searcher->TargetMode && m_searcher->ExcludeExistingDirTargets));

    // Let the window show the empty grid and the disabled controls before the walk.
    processPendingEvents();

    const std::string masks = toUtf8(TrimBlanks(ComboBox2->currentText()));
    const bool subfolders = CB_Subfolders->isChecked();
    const bool files = CB_Files->isChecked();
    const bool folders = CB_Folders->isChecked();
    bool walked = RunSearch(toUtf8(TrimBlanks(ComboBox1->currentText())), masks, subfolders, files, folders);

    // The desktop and the start menu also have a part shared by all users. A second walk only runs when this
    // system has that shared folder: an empty base would walk the current folder.
    const std::string baseText = toUtf8(ComboBox1->currentText());
    if (walked && !m_searcher->Stopped && isFolderWithOrWithoutSlash(baseText, GetSpecialFolderPath(CSIDL_DESKTOP))) {
        const std::string shared = GetSpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
        if (!shared.empty())
            walked = RunSearch(shared, masks, subfolders, files, folders);
    }
    if (walked && !m_searcher->Stopped
        && isFolderWithOrWithoutSlash(baseText, GetSpecialFolderPath(CSIDL_STARTMENU))) {
        const std::string shared = GetSpecialFolderPath(CSIDL_COMMON_STARTMENU);
        if (!shared.empty())
            RunSearch(shared, masks, subfolders, files, folders);
    }

    processPendingEvents();
    m_model->syncRowCount();

    const bool newestFirst = (!recentFolder.empty() && baseText == recentFolder)
        || (!FOfficeRecentDir.empty() && baseText == FOfficeRecentDir)
        || [&] {
               const std::string cache = GetSpecialFolderPath(CSIDL_INTERNET_CACHE);
               return !cache.empty() && baseText == cache;
           }();
    if (newestFirst)
        SortResultsByModifiedNewestFirst();

    if (m_searcher->ResultCount() == 0)
        m_model->setNoElementsFound(true);

    SetSearchControlsEnabled(true);
    setWindowTitle(savedCaption);

    StatusBar1->setPanelText(kProgressPanel, FoundText(m_searcher->ResultCount(), m_searcher->Stopped));
    StatusBar1->setPanelText(kStatePanel, ElapsedTimeText(clock.elapsed()));

    m_searching = false;
    if (m_closeRequested) {
        // The window was asked to close while the walk ran; now nothing holds the searcher any more.
        m_closeRequested = false;
        close();
    }
}

void TForm1::splitFileBase()
{
    // A base that names a file, with no masks, searches for that file in its folder.
    const std::string base = toUtf8(TrimBlanks(ComboBox1->currentText()));
    if (!TrimBlanks(ComboBox2->currentText()).isEmpty() || !isExistingNonFolder(base))
        return;
    const std::size_t slash = base.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    ComboBox2->setEditText(fromUtf8(name));
    ComboBox1->setEditText(fromUtf8(folder));
}

void TForm1::switchTextSearchOff()
{
    if (CB_FileCont_Search->isChecked())
        CB_FileCont_Search->setChecked(false); // the toggle runs the change handler
    else
        CB_FileCont_SearchChange();
}

bool TForm1::RunSearch(const std::string& base, const std::string& masks, bool subfolders, bool files, bool folders)
{
    TSearchRequest request;
    request.BaseFolder = base;
    request.MaskText = masks;
    request.Subfolders = subfolders;
    request.Files = files;
    request.Folders = folders;
    for (QCheckBox* box : { CB_PrFiles, CB_Windows }) {
        if (!box->isHidden() && box->isChecked())
            request.Excluded.push_back(WithTrailingSlash(toUtf8(box->text())));
    }

    m_searcher->TextEncoding = SystemTextEncodingName();
    m_searcher->TryUtf8 = m_tryToReadAsUtf8;
    const std::string text = toUtf8(ComboBox3->currentText());
    if (CB_FileCont_CaseSens->isChecked()) {
        m_searcher->TextToFind = text;
    } else if (!Utf8UpperCase(text, m_searcher->TextToFind)) {
        m_searcher->TextToFind = text;
        CB_FileCont_CaseSens->setChecked(true);
    }
    m_searcher->CaseSensitive = CB_FileCont_CaseSens->isChecked();

    try {
        m_searcher->RunWalk(request);
        return true;
    } catch (const TKvError& error) {
        showWalkError(error.TypeName(), error.what());
    } catch (const std::exception& error) {
        showWalkError(demangledTypeName(error), error.what());
    }
    return false;
}

void TForm1::showWalkError(const std::string& typeName, const std::string& text)
{
    // The search ends as usual afterwards: the results found so far stay and the window stays open.
    m_showMessage(QStringLiteral("Error: ") + TrimBlanks(fromUtf8(typeName)) + QStringLiteral(". ")
        + TrimBlanks(fromUtf8(text)));
}

void TForm1::BitBtn2Click()
{
    if (!m_searcher)
        return;
    m_searcher->StopWalk();
    m_searcher->Stopped = true;
}

void TForm1::ClearAll()
{
    // The views forget the rows before the records go away.
    m_model->reset();
    if (!m_searcher) {
        m_searcher = std::make_unique<TKvFileSearcher>();
        hookSearcher();
        m_model->setSearcher(m_searcher.get());
    }
    m_searcher->Results = std::make_unique<TResultList>();
}

void TForm1::AddToHistory(QComboBox* combo)
{
    const QString text = combo->currentText();
    const QString trimmed = TrimBlanks(text);
    if (trimmed.isEmpty())
        return;

    int found = -1;
    if (combo == ComboBox3) {
        // The text to find is kept exactly as typed; the last equal entry counts.
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i) == text)
                found = i;
        }
    } else if (combo == ComboBox1) {
        // File names are case-sensitive here, so folder paths compare exactly.
        found = combo->findText(trimmed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    } else {
        for (int i = 0; i < combo->count() && found < 0; ++i) {
            if (SameTextAscii(combo->itemText(i), trimmed))
                found = i;
        }
    }

    if (found < 0) {
        combo->insertItem(0, text);
    } else {
        const QString stored = combo->itemText(found);
        combo->removeItem(found);
        combo->insertItem(0, stored);
    }
    combo->setCurrentIndex(0);
    combo->setEditText(combo->itemText(0));

    // The tenth entry makes room, so the oldest one stays at the bottom.
    if (combo->count() > kHistorySize)
        combo->removeItem(kHistorySize - 1);
}

void TForm1::SetSearchControlsEnabled(bool enabled)
{
    for (QComboBox* combo : m_comboBoxes)
        combo->setEnabled(enabled);
    for (QCheckBox* box : m_checkBoxes)
        box->setEnabled(enabled);
    for (QToolButton* button : m_speedButtons)
        button->setEnabled(enabled);
    for (QPushButton* button : m_plainButtons)
        button->setEnabled(enabled);
    BitBtn1->setEnabled(enabled);
    BitBtn2->setEnabled(!enabled);

    if (!enabled) {
        m_speedButtonsShown.clear();
        for (QToolButton* button : m_speedButtons) {
            m_speedButtonsShown.emplace_back(button, !button->isHidden());
            button->hide();
        }
    } else {
        for (const auto& [button, shown] : m_speedButtonsShown)
            button->setVisible(shown);
        m_speedButtonsShown.clear();
    }

    if (!CB_FileCont_Search->isChecked())
        SpeedButton23->hide();

    // The grid's own tools work during a search too.
    for (QToolButton* button : { SpeedButton12, SpeedButton15, SpeedButton16, SpeedButton20 }) {
        button->show();
        button->setEnabled(true);
    }
    SpeedButton27->show();
    SpeedButton27->setEnabled(enabled);
}

void TForm1::CB_FileCont_SearchChange()
{
    const bool on = CB_FileCont_Search->isChecked();
    ComboBox3->setVisible(on);
    SpeedButton23->setVisible(on);
    CB_FileCont_CaseSens->setVisible(on);
    StringGrid1->setColumnHidden(colPreview, !on);
}

void TForm1::ComboBox1KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::ComboBox2KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::ComboBox3KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn1Click();
}

void TForm1::SortResultsByModifiedNewestFirst()
{
    TResultList& results = *m_searcher->Results;
    if (results.Count() < 2)
        return;
    std::vector<std::pair<TDateTime, TKvFindElement*>> keyed;
    keyed.reserve(results.Count());
    for (TKvFindElement* record : results.Items())
        keyed.emplace_back(record->Modified(), record);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TKvFindElement*>& items = results.Items();
    for (std::size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].second;
    m_model->refreshAllRows();

    // Only the sorted column carries an arrow.
    if (m_searcher->TargetMode)
        SetTargetColumnTitles();
    else
        SetNormalColumnTitles();
    m_model->setColumnTitle(colModified, m_model->columnTitle(colModified) + QChar(0x25BD));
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
    event->setAccepted(FormCloseQuery());
    if (!event->isAccepted())
        return;
    // The close is allowed: now the storage saves the session properties and the grid's values.
    WidgetProperties properties(this);
    IniPropStorage1->Save(properties);
}

} // namespace kelvane
