#include "ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "grid/results_grid.h"
#include "ui/form_font.h"
#include "ui/history_combo_box.h"
#include "ui/product_info.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

constexpr int kClientWidth = 798;
constexpr int kClientHeight = 554;
const QColor kMoneyGreen(192, 220, 192);
const QColor kWarningRed(255, 0, 0);
const QColor kLinkBlue(0, 0, 255);

// The status bar panel that shows the web site.
constexpr int kWebSitePanel = 2;

// The combo boxes list this many entries of their histories at once.
constexpr int kHistorySize = 10;

// QIcon::fromTheme gives a null icon when the current theme has no such name, as on a platform
// without icon themes. The owner's style then supplies its standard picture, so the owner is
// needed in that case.
QIcon themeIcon(const QWidget* owner, const char* name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? owner->style()->standardIcon(fallback) : icon;
}

// Changes a copy of the palette so that the control's other colours stay. A label normally lets
// its parent's background show through, so the Window colour would not appear without
// autoFillBackground.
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

void TForm1::createControls()
{
    resize(kClientWidth, kClientHeight);
    UseWindowLook(this);

    auto label = [this](const char* name, int left, int top, int width, int height, const char* text) {
        auto* control = PlaceControl<QLabel>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        FitWidthToText(control);
        return control;
    };
    auto comboBox = [this](const char* name, int left, int top, int width, int height) {
        auto* control = PlaceControl<HistoryComboBox>(this, name, left, top, width, height);
        control->setMaxVisibleItems(kHistorySize);
        m_comboBoxes.push_back(control);
        return control;
    };
    auto checkBox = [this](const char* name, int left, int top, int width, int height, const char* text,
                        const char* hint, bool checked) {
        auto* control = PlaceControl<QCheckBox>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        if (*hint)
            control->setToolTip(QString::fromUtf8(hint));
        control->setChecked(checked);
        FitWidthToText(control);
        m_checkBoxes.push_back(control);
        return control;
    };
    auto speedButton
        = [this](const char* name, int left, int top, int width, int height, const char* text, const char* hint) {
              auto* control = PlaceControl<QToolButton>(this, name, left, top, width, height);
              // Framed, so that they read as buttons before the mouse is over them, and reachable with Tab.
              control->setAutoRaise(false);
              control->setFocusPolicy(Qt::StrongFocus);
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
        auto* control = PlaceControl<QPushButton>(this, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        return control;
    };

    // Base folder row.
    Label1 = label("Label1", 8, 12, 62, 16, "&Base folder:");
    paintBackground(Label1, kMoneyGreen);
    ComboBox1 = comboBox("ComboBox1", 84, 8, 476, 23);
    Label1->setBuddy(ComboBox1);
    Button1 = button("Button1", 560, 7, 24, 24, "...");
    m_plainButtons.push_back(Button1);
    Label3 = label("Label3", 584, 11, 10, 16, "   ");
    paintBackground(Label3, kWarningRed);
    Label3->setToolTip(QStringLiteral("Directory does not exist"));
    Label3->hide();
    CB_Subfolders = checkBox("CB_Subfolders", 597, 9, 75, 19, "s&ubfolders", "Check subfolders", true);
    CB_Files = checkBox("CB_Files", 681, 9, 41, 19, "fi&les", "Search for files", true);
    CB_Folders = checkBox("CB_Folders", 736, 9, 56, 19, "fol&ders", "Search for folders", true);

    // Quick locations.
    CB_Target = checkBox("CB_Target", 8, 41, 51, 19, "tar&get", "'View target' mode", false);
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
    Label8 = label("Label8", 8, 76, 39, 16, "Se&arch:");
    paintBackground(Label8, kMoneyGreen);
    ComboBox2 = comboBox("ComboBox2", 84, 70, 475, 23);
    Label8->setBuddy(ComboBox2);
    Edit1 = PlaceControl<QLineEdit>(this, "Edit1", 84, 70, 74, 23);
    Edit1->setText(QString::fromLatin1(kShortcutMasks));
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);
    Edit1->hide();
    // The fixed masks are shown whole: the box widens to them, and "Name:" keeps its distance from it.
    FitLineEditToText(Edit1);
    Label9 = label("Label9", Edit1->x() + Edit1->width() + 6, 74, 36, 16, "Name:");
    Label9->hide();
    SpeedButton17 = speedButton("SpeedButton17", 560, 70, 23, 25, "X", "Clear");
    Button10 = button("Button10", 597, 70, 52, 25, "F&ilter");
    m_plainButtons.push_back(Button10);
    BitBtn1 = button("BitBtn1", 668, 70, 75, 25, "&Search");
    BitBtn1->setIcon(themeIcon(this, "edit-find", QStyle::SP_FileDialogContentsView));
    BitBtn2 = button("BitBtn2", 744, 70, 47, 25, "S&top");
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
    // Keeps to the right edge of the row above the text to find, clear of the exclusions.
    CB_Documents = checkBox("CB_Documents", 640, 104, 151, 19, "docu&ments and archives",
        "Text in file also reads PDF, office files, e-books and the members of zip, tar, 7z and gz archives", false);
    CB_Documents->hide();

    // Text in files, and the grid's tool buttons.
    CB_FileCont_Search = checkBox("CB_FileCont_Search", 8, 130, 71, 19, "te&xt in file", "", false);
    // The text box leaves room for how the text is read and for whole words.
    ComboBox3 = comboBox("ComboBox3", 84, 128, 184, 23);
    ComboBox3->hide();
    SpeedButton23 = speedButton("SpeedButton23", 270, 127, 23, 25, "X", "Clear");
    CB_TextMode = PlaceControl<QComboBox>(this, "CB_TextMode", 297, 128, 64, 23);
    CB_TextMode->addItems({ QStringLiteral("Text"), QStringLiteral("Query"), QStringLiteral("Regex") });
    CB_TextMode->setToolTip(QStringLiteral("Text: the text as typed; Query: words with AND (blank), OR (|), NOT (-), "
                                           "\"phrases\", NEAR/N and parentheses; Regex: a regular expression"));
    CB_TextMode->hide();
    CB_FileCont_CaseSens = checkBox("CB_FileCont_CaseSens", 366, 130, 80, 19, "Case se&ns.", "", false);
    CB_WholeWords = checkBox("CB_WholeWords", 451, 130, 94, 19, "&Whole words", "", false);
    ExportButton
        = glyphButton("ExportButton", 549, 127, 21, 25, "Export...", "document-save-as", QStyle::SP_DialogSaveButton);
    SpeedButton15 = glyphButton("SpeedButton15", 570, 127, 22, 25, "Autosize visible rows of current column",
        "zoom-fit-best", QStyle::SP_ToolBarHorizontalExtensionButton);
    SpeedButton12 = glyphButton("SpeedButton12", 592, 127, 22, 25, "Copy grid contents to clipboard", "edit-copy",
        QStyle::SP_FileDialogDetailedView);
    SpeedButton16 = glyphButton(
        "SpeedButton16", 615, 127, 22, 25, "Open file with Notepad", "accessories-text-editor", QStyle::SP_FileIcon);
    SpeedButton20 = speedButton("SpeedButton20", 637, 127, 24, 25, "Sel", "Select in Explorer (db.click col.4)");
    SpeedButton27
        = glyphButton("SpeedButton27", 662, 127, 24, 25, "About...", "help-about", QStyle::SP_MessageBoxInformation);
    SpeedButton22 = speedButton("SpeedButton22", 686, 127, 52, 25, "&Options", "");
    SpeedButton24 = speedButton("SpeedButton24", 741, 127, 50, 25, "&Close", "");

    StringGrid1 = PlaceControl<ResultsGrid>(this, "StringGrid1", 8, 158, 783, 372);

    StatusBar1 = PlaceControl<StatusPanelBar>(this, "StatusBar1", 0, 531, 798, 23);
    StatusBar1->addPanel(551);
    StatusBar1->addPanel(146);
    StatusBar1->addPanel(82);
    StatusBar1->setPanelOwnerDrawn(kWebSitePanel, true);
    StatusBar1->setPanelText(kWebSitePanel, QString::fromLatin1(ProductInfo::WebSiteDomain));
}

} // namespace kelvane
