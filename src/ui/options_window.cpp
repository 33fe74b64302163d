#include "ui/options_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "grid/results_grid.h"
#include "settings/prop_storage.h"
#include "ui/form_font.h"
#include "ui/widget_properties.h"

namespace kelvane {

namespace {

constexpr int kClientWidth = 539;
constexpr int kClientHeight = 294;
const QColor kWindowColor(250, 250, 240);

} // namespace

TForm6::TForm6(QWidget* parent)
    : QDialog(parent)
    , IniPropStorage2(std::make_unique<TIniPropStorage>())
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Options"));
    resize(kClientWidth, kClientHeight);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, kWindowColor);
    setPalette(colors);
    setAutoFillBackground(true);
    UseInterfaceFont(this);

    IniPropStorage2->IniSection = "FormOptions";
    IniPropStorage2->SessionProperties = kSessionProperties;
    IniPropStorage2->OnRestoreProperties = [this] { IniPropStorage2RestoreProperties(); };

    createControls();

    // Connected after the design states are set: only a change from the design runs a handler.
    auto onToggle = [this](QCheckBox* box, void (TForm6::*handler)()) {
        connect(box, &QCheckBox::toggled, this, [this, handler] { (this->*handler)(); });
    };
    onToggle(CB_AllowFNMode, &TForm6::CB_AllowFNModeChange);
    onToggle(CB_TryToReadAsUTF8, &TForm6::CB_TryToReadAsUTF8Change);
    onToggle(CB_ShowColumn_Creation, &TForm6::CB_ShowColumn_CreationChange);
    onToggle(CB_ShowColumn_LastAccess, &TForm6::CB_ShowColumn_LastAccessChange);
    onToggle(CB_Grid_UseAColor, &TForm6::CB_Grid_UseAColorChange);
    onToggle(CB_FontArial, &TForm6::CB_FontArialChange);
    onToggle(CB_ViewTarget_ExcludeExistDirs, &TForm6::CB_ViewTarget_ExcludeExistDirsChange);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm6::~TForm6() = default;

void TForm6::createControls()
{
    auto checkBox = [this](const char* name, int left, int top, int width, int height, const char* text,
                        bool checked) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(left, top, width, height);
        box->setText(QString::fromUtf8(text));
        box->setChecked(checked);
        FitWidthToText(box);
        return box;
    };
    CB_AllowFNMode = checkBox("CB_AllowFNMode", 6, 8, 226, 19, "Allow 'Filter name' mode for recent dir.", true);
    CB_Load_ComboBoxes = checkBox(
        "CB_Load_ComboBoxes", 6, 32, 293, 19, "Load last search ComboBox text: Base folder, Search", true);
    CB_FontArial = checkBox("CB_FontArial", 389, 32, 88, 19, "Font = 'Arial'", false);
    CB_TryToReadAsUTF8 = checkBox("CB_TryToReadAsUTF8", 6, 56, 297, 19,
        "Search for text in a file: try to convert all data to utf-8", false);
    CB_ShowColumn_Creation = checkBox("CB_ShowColumn_Creation", 128, 105, 91, 19, "Creation date", true);
    CB_ShowColumn_LastAccess = checkBox("CB_ShowColumn_LastAccess", 250, 105, 104, 19, "Last access date", true);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(126, 128, 23, 23);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(326, 128, 35, 23);
    Button1->setText(QStringLiteral("set"));

    CB_Grid_UseAColor = checkBox("CB_Grid_UseAColor", 389, 128, 118, 19, "Use alternate color", false);
    CB_ViewTarget_ExcludeExistDirs = checkBox("CB_ViewTarget_ExcludeExistDirs", 498, 6, 449, 19,
        "'View target' mode: exclude shortcuts where target = directory and T.exists = true.", false);
    CB_ViewTarget_ExcludeExistDirs->hide();
}

void TForm6::FormCreate(int gridFontSize)
{
    ShowGridFontSize(gridFontSize);
}

void TForm6::RestoreSettings()
{
    WidgetProperties properties(this);
    IniPropStorage2->Restore(properties);
}

void TForm6::ShowGridFontSize(int points)
{
    SpeedButton1->setText(GridFontSizeCaption(points));
}

void TForm6::CB_AllowFNModeChange()
{
    Q_EMIT allowFilterNameModeChanged(CB_AllowFNMode->isChecked());
}

void TForm6::CB_TryToReadAsUTF8Change()
{
    Q_EMIT tryToReadAsUtf8Changed(CB_TryToReadAsUTF8->isChecked());
}

void TForm6::CB_ShowColumn_CreationChange()
{
    Q_EMIT showCreationColumnChanged(CB_ShowColumn_Creation->isChecked());
}

void TForm6::CB_ShowColumn_LastAccessChange()
{
    Q_EMIT showLastAccessColumnChanged(CB_ShowColumn_LastAccess->isChecked());
}

void TForm6::CB_Grid_UseAColorChange()
{
    Q_EMIT useAlternateColorChanged(CB_Grid_UseAColor->isChecked());
}

void TForm6::CB_FontArialChange()
{
    // The main window first, then this one, whose size button shows the size the choice gives the grid.
    const bool useArial = CB_FontArial->isChecked();
    Q_EMIT fontArialChanged(useArial);
    ShowGridFontSize(kChosenFontPointSize);
    ApplyFormFont(this, useArial);
}

void TForm6::CB_ViewTarget_ExcludeExistDirsChange()
{
    Q_EMIT excludeExistingDirTargetsChanged(CB_ViewTarget_ExcludeExistDirs->isChecked());
}

void TForm6::SpeedButton1Click()
{
    Q_EMIT gridFontSizeStepRequested();
}

void TForm6::Button1Click()
{
    Q_EMIT presetColumnWidthsRequested();
}

void TForm6::IniPropStorage2RestoreProperties()
{
    Q_EMIT propertiesRestored(CB_Load_ComboBoxes->isChecked(), CB_Grid_UseAColor->isChecked());
}

void TForm6::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closing (not hiding) the window keeps its settings.
    WidgetProperties properties(this);
    IniPropStorage2->Save(properties);
}

} // namespace kelvane
