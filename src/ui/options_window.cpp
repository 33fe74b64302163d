#include "ui/options_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QValidator>

#include "grid/results_grid.h"
#include "settings/prop_storage.h"
#include "ui/form_font.h"
#include "ui/product_pages.h"
#include "ui/search_texts.h"
#include "ui/widget_properties.h"

namespace kelvane {

namespace {

constexpr int kClientWidth = 539;
constexpr int kClientHeight = 294;

// What the user may type into a custom button's caption: at most kCustomCaptionLength characters. A longer caption
// that the main window hands over (from a hand-edited settings file) is kept whole; it can only be shortened.
class CaptionLength : public QValidator {
public:
    // The edit becomes the QObject parent and so deletes the validator; setValidator alone would
    // not take ownership.
    explicit CaptionLength(QLineEdit* edit)
        : QValidator(edit)
    {
        // Every text the edit took (typed, or set by the program) sets how long the next one may be.
        connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_limit = std::max<qsizetype>(kCustomCaptionLength, text.size()); });
    }

    // Returns Invalid rather than Intermediate, so the edit refuses a key or a paste that goes
    // over the limit. Length is counted in UTF-16 units: a character outside the basic plane
    // counts as two.
    State validate(QString& input, int& /*position*/) const override
    {
        return input.size() <= m_limit ? Acceptable : Invalid;
    }

    /// Sets `text` into `edit` whatever its length; only a shorter one can be typed afterwards.
    static void SetText(QLineEdit* edit, const QString& text)
    {
        // The edit checks a text set by the program too: the limit must hold it first.
        if (const auto* limit = dynamic_cast<const CaptionLength*>(edit->validator()))
            limit->m_limit = std::max<qsizetype>(kCustomCaptionLength, text.size());
        // A changed text also runs the textChanged handler, which arrives at the same limit. With
        // a caption 3 characters over kCustomCaptionLength, m_limit is 3 over too; deleting one
        // character lowers it to 2 over, and that character cannot be typed back.
        edit->setText(text);
    }

private:
    // Raised for a longer text the program sets, lowered as the user shortens it.
    mutable qsizetype m_limit = kCustomCaptionLength;
};

// Callers give no size: the label starts 0 wide and relies on FitWidthToText, which comes last so
// that the text and the underline are already set.
QLabel* placeLabel(QWidget* window, const char* name, int left, int top, const char* text, bool underlined = false)
{
    auto* label = PlaceControl<QLabel>(window, name, left, top, 0, 16);
    label->setText(QString::fromUtf8(text));
    if (underlined) {
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
    }
    FitWidthToText(label);
    return label;
}

} // namespace

TForm6::TForm6(QWidget* parent)
    : QDialog(parent)
    , IniPropStorage2(std::make_unique<TIniPropStorage>())
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Options"));
    // A resizable window of its own with a close box and a minimize box, not a dialog frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    m_openUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    resize(kClientWidth, kClientHeight);
    UseWindowLook(this);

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
    onToggle(CB_UseListingIndex, &TForm6::CB_UseListingIndexChange);
    connect(Edit_UntrustedMounts, &QLineEdit::textChanged, this, [this] { Edit_UntrustedMountsChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onToggle(CheckBox10, &TForm6::CheckBox10Change);
    onToggle(CheckBox11, &TForm6::CheckBox11Change);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
    connect(Edit4, &QLineEdit::textChanged, this, [this] { Edit4Change(); });
    connect(BitBtn15, &QPushButton::clicked, this, [this] { BitBtn15Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// Defaulted here, where TIniPropStorage is a complete type, because the owning pointer needs that
// to delete it.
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
    CB_UseListingIndex = checkBox("CB_UseListingIndex", 389, 56, 140, 19, "Keep a listing index", true);
    CB_UseListingIndex->setToolTip(QStringLiteral("Searches keep the names and times of the folders they list (in "
                                                  "~/.cache/kelvane, readable by you alone), so that a tree searched "
                                                  "again lists only the folders that changed"));
    // Beside the index switch, in its column: the mounts the index leaves out.
    Edit_UntrustedMounts = PlaceControl<QLineEdit>(this, "Edit_UntrustedMounts", 389, 80, 144, 22);
    Edit_UntrustedMounts->setToolTip(
        QStringLiteral("Mounts whose folders are always listed, never taken from the listing index nor kept in it, "
                       "because their folders' times do not show every change (a program that sets them back, a "
                       "file system that does not keep them): folders separated by ';', each naming the whole mount "
                       "that holds it, such as /mnt/backup;/media/phone. Network and FUSE mounts are always listed "
                       "anyway. Applies from the next search."));
    // Right-aligned up to the edit, with room to spare for a wider font; a caption wider still moves left.
    Label_UntrustedMounts = PlaceControl<QLabel>(this, "Label_UntrustedMounts", 250, 83, 133, 16);
    Label_UntrustedMounts->setText(QStringLiteral("Untrusted mounts:"));
    Label_UntrustedMounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FitWidthToText(Label_UntrustedMounts);
    Label_UntrustedMounts->move(Edit_UntrustedMounts->x() - 6 - Label_UntrustedMounts->width(), 83);
    Label_UntrustedMounts->setBuddy(Edit_UntrustedMounts);
    Label_UntrustedMounts->setToolTip(Edit_UntrustedMounts->toolTip());
    CB_ShowColumn_Creation = checkBox("CB_ShowColumn_Creation", 128, 105, 91, 19, "Creation date", true);
    CB_ShowColumn_LastAccess = checkBox("CB_ShowColumn_LastAccess", 250, 105, 104, 19, "Last access date", true);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(126, 128, 23, 23);
    // Framed, so that it reads as a button rather than as the size's label, and reachable with Tab.
    SpeedButton1->setAutoRaise(false);
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(326, 128, 35, 23);
    Button1->setText(QStringLiteral("set"));
    // Not the window's default button: Enter typed in a caption or mask box would set every column's width.
    Button1->setAutoDefault(false);

    CB_Grid_UseAColor = checkBox("CB_Grid_UseAColor", 389, 128, 118, 19, "Use alternate color", false);
    CB_ViewTarget_ExcludeExistDirs = checkBox("CB_ViewTarget_ExcludeExistDirs", 498, 6, 449, 19,
        "'View target' mode: exclude shortcuts where target = directory and T.exists = true.", false);
    CB_ViewTarget_ExcludeExistDirs->hide();

    Label9 = placeLabel(this, "Label9", 6, 84, "Results grid:", true);
    Label5 = placeLabel(this, "Label5", 30, 107, "Show column:");
    Label12 = placeLabel(this, "Label12", 30, 130, "Grid font size:");
    Label14 = placeLabel(this, "Label14", 183, 130, "Default column width:");
    Label11 = placeLabel(this, "Label11", 6, 156, "Customizable buttons:", true);
    createCustomButtonControls();

    BitBtn15 = PlaceControl<QPushButton>(this, "BitBtn15", 4, 264, 26, 25);
    const QIcon glyph = QIcon::fromTheme(QStringLiteral("help-about"));
    BitBtn15->setIcon(glyph.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : glyph);
    BitBtn15->setToolTip(QStringLiteral("Program short description"));
    BitBtn15->setAutoDefault(false);
    Button2 = PlaceControl<QPushButton>(this, "Button2", 460, 264, 75, 25);
    Button2->setText(QStringLiteral("Close"));
    Button2->setAutoDefault(false);
}

void TForm6::createCustomButtonControls()
{
    Label13 = placeLabel(this, "Label13", 46, 176, "Visible");
    Label2 = placeLabel(this, "Label2", 103, 176, "Caption");
    Label3 = placeLabel(this, "Label3", 193, 176, "Search");
    // Creates one row and hands its four controls back through the reference parameters, which are
    // bound to members. The offsets roughly centre the lower controls on the 23 pixel high edits:
    // for top 196 the label stands at 200 and the box at 199.
    auto row = [this](const char* number, const char* numberName, int top, const char* boxName, bool shown,
                   const char* captionName, const char* caption, const char* masksName, QLabel*& label,
                   QCheckBox*& box, QLineEdit*& captionEdit, QLineEdit*& masksEdit) {
        label = placeLabel(this, numberName, 30, top + 4, number);
        box = PlaceControl<QCheckBox>(this, boxName, 46, top + 3, 44, 19);
        box->setText(QStringLiteral("True"));
        box->setChecked(shown);
        FitWidthToText(box);
        captionEdit = PlaceControl<QLineEdit>(this, captionName, 101, top, 80, 23);
        captionEdit->setText(QString::fromLatin1(caption));
        captionEdit->setValidator(new CaptionLength(captionEdit));
        masksEdit = PlaceControl<QLineEdit>(this, masksName, 193, top, 340, 23);
    };
    row("1)", "Label1", 196, "CheckBox10", true, "Edit1", "MyBut1", "Edit2", Label1, CheckBox10, Edit1, Edit2);
    row("2)", "Label4", 224, "CheckBox11", false, "Edit3", "MyBut2", "Edit4", Label4, CheckBox11, Edit3, Edit4);
}

// Index 0 holds custom button 1, as TForm1::CustomButtons stores button n at n - 1, while the
// signals of this window number the buttons 1 and 2.
void TForm6::FormCreate(const TCustomButtons& buttons, int gridFontSize)
{
    // A plain setText could be refused for a caption longer than the current limit, so both
    // captions go through CaptionLength.
    CaptionLength::SetText(Edit1, buttons[0].Caption);
    CaptionLength::SetText(Edit3, buttons[1].Caption);
    Edit2->setText(FromUtf8(buttons[0].SearchText));
    Edit4->setText(FromUtf8(buttons[1].SearchText));
    CheckBox10->setChecked(buttons[0].Visible);
    CheckBox11->setChecked(buttons[1].Visible);
    Q_EMIT baseFolderStateRequested();
    ShowGridFontSize(gridFontSize);
}

void TForm6::RestoreSettings()
{
    WidgetProperties properties(this);
    IniPropStorage2->Restore(properties);
    // A list longer than its edit shows from its start.
    Edit_UntrustedMounts->setCursorPosition(0);
}

void TForm6::ShowGridFontSize(int points)
{
    SpeedButton1->setText(GridFontSizeCaption(points));
}

void TForm6::CB_AllowFNModeChange()
{
    Q_EMIT allowFilterNameModeChanged(CB_AllowFNMode->isChecked());
}

void TForm6::CB_UseListingIndexChange() { Q_EMIT useListingIndexChanged(CB_UseListingIndex->isChecked()); }

void TForm6::Edit_UntrustedMountsChange() { Q_EMIT untrustedMountsChanged(ToUtf8(Edit_UntrustedMounts->text())); }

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
    // Switched off, the grid gets back the size it had, which the main window announces.
    if (useArial)
        ShowGridFontSize(kChosenFontPointSize);
    ApplyFormFont(this, useArial);
}

void TForm6::CB_ViewTarget_ExcludeExistDirsChange()
{
    Q_EMIT excludeExistingDirTargetsChanged(CB_ViewTarget_ExcludeExistDirs->isChecked());
}

// Asks for the next size but leaves the button's text alone; the new size appears once
// ShowGridFontSize is called with it.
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
    // The constructor connects no toggled handler to CB_Load_ComboBoxes, so this signal is what
    // reports its state. Sending CB_Grid_UseAColor as well covers a restored state equal to the
    // current one, for which toggled stays silent.
    Q_EMIT propertiesRestored(CB_Load_ComboBoxes->isChecked(), CB_Grid_UseAColor->isChecked());
}

void TForm6::CheckBox10Change()
{
    // TForm1::customButton uses the same numbering: 2 is the second button, and any other number
    // gives the first.
    Q_EMIT customButtonVisibleChanged(1, CheckBox10->isChecked());
}

void TForm6::CheckBox11Change()
{
    Q_EMIT customButtonVisibleChanged(2, CheckBox11->isChecked());
}

void TForm6::Edit1Change()
{
    // Runs at each text change, so a caption is sent out while it is still being typed.
    Q_EMIT customButtonCaptionChanged(1, Edit1->text());
}

void TForm6::Edit3Change()
{
    Q_EMIT customButtonCaptionChanged(2, Edit3->text());
}

void TForm6::Edit2Change()
{
    // Sent as typed, surrounding blanks included; TForm1 trims its search texts when they are
    // used, in SB_MyBut1Click and SB_MyBut2Click.
    Q_EMIT customButtonSearchTextChanged(1, ToUtf8(Edit2->text()));
}

void TForm6::Edit4Change()
{
    Q_EMIT customButtonSearchTextChanged(2, ToUtf8(Edit4->text()));
}

void TForm6::BitBtn15Click()
{
    m_openUrl(DescriptionAddress());
}

void TForm6::Button2Click()
{
    // hide() sends no close event, so the Save in closeEvent does not run on this path.
    hide();
}

void TForm6::closeEvent(QCloseEvent* event)
{
    // The base class decides first: it may ignore the event when the window stays open, and then
    // nothing is saved.
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closing (not hiding) the window keeps its settings.
    WidgetProperties properties(this);
    IniPropStorage2->Save(properties);
}

} // namespace kelvane
