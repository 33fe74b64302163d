/*
 * Builds the Filter dialog in code and turns what its controls hold into a TResultFilters. The
 * constructor makes the controls, fills in today's dates and connects the signals last, so setting
 * up emits nothing. From then on a changed value first runs its row's handler, if it has one,
 * which enables or reshapes the row, and then announceFilters, which emits a complete set read by
 * Filters(). The controls are the only store of the filter values: the row handlers change only
 * enabled and visible states. FormShow runs the same handlers without a signal, to bring the rows
 * in line with the starting choices.
 */
#include "ui/filter_window.h"

#include <initializer_list>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>

#include "engine/file_attribute.h"
#include "ui/date_time_picker.h"
#include "ui/form_font.h"
#include "ui/product_pages.h"

namespace kelvane {

namespace {

// The fixed pixel positions in createControls count on this size: the page control ends at 6 + 228
// = 234, and the two buttons below it run from 236 to 261 of the 266 pixels of height.
constexpr int kClientWidth = 539;
constexpr int kClientHeight = 266;

// The size filter's number edits hold whole numbers of their unit.
constexpr double kLargestNumber = 1e23;

// The order is a contract: rangeMode decodes the index, and shapeRange takes index 0 for
// "Between". A reordered list would still compile but select the wrong comparison.
QStringList rangeModes()
{
    return { QStringLiteral("Between"), QStringLiteral(">="), QStringLiteral("<=") };
}

// Decodes by position in rangeModes(), not by text. A combo box with no selection has index -1 and
// gives None.
TRangeMode rangeMode(const QComboBox* combo)
{
    switch (combo->currentIndex()) {
    case 0:
        return TRangeMode::Between;
    case 1:
        return TRangeMode::AtLeast;
    case 2:
        return TRangeMode::AtMost;
    default:
        return TRangeMode::None;
    }
}

// "byte" (index 0) has no case of its own: it shares the default with a combo box that has no
// selection.
TSizeUnit sizeUnit(const QComboBox* combo)
{
    switch (combo->currentIndex()) {
    case 1:
        return TSizeUnit::Mb;
    case 2:
        return TSizeUnit::Gb;
    default:
        return TSizeUnit::Byte;
    }
}

// Unlike sizeUnit, a missing selection (index -1) is kept apart from the first entry and gives
// None.
TAttributeMode attributeMode(const QComboBox* combo)
{
    switch (combo->currentIndex()) {
    case 0:
        return TAttributeMode::MatchAny;
    case 1:
        return TAttributeMode::MatchOnly;
    default:
        return TAttributeMode::None;
    }
}

// A time row: a bound is its date picker's day plus its time picker's time of day (either may be NULL).
TTimeFilter timeFilter(const QCheckBox* box, const QComboBox* mode, const TZVDateTimePicker* firstDate,
    const TZVDateTimePicker* firstTime, const TZVDateTimePicker* secondDate, const TZVDateTimePicker* secondTime)
{
    // The bounds are filled in whatever On and Mode say. With ">=" or "<=" Second still carries
    // the values of the hidden pickers, so a bound means something only together with the other
    // two fields.
    TTimeFilter filter;
    filter.On = box->isChecked();
    filter.Mode = rangeMode(mode);
    filter.First = firstDate->datePart() + firstTime->timePart();
    filter.Second = secondDate->datePart() + secondTime->timePart();
    return filter;
}

// Controls of different classes fit in one list because each pointer converts to QWidget*; that
// conversion needs the full class definitions, not just forward declarations.
void enable(bool enabled, std::initializer_list<QWidget*> controls)
{
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

// The first value always shows; the second one and its "and" only for "Between".
void shapeRange(const QComboBox* mode, std::initializer_list<QWidget*> firstValue,
    std::initializer_list<QWidget*> secondValue)
{
    // While the window is still hidden, show() only marks the control as wanted; it appears
    // together with the window.
    for (QWidget* control : firstValue)
        control->show();
    // Index 0 is "Between" in rangeModes(). The other two comparisons, and an empty selection
    // (-1), hide the second value.
    const bool between = mode->currentIndex() == 0;
    for (QWidget* control : secondValue)
        control->setVisible(between);
}

} // namespace

TForm5::TForm5(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Filter"));
    // A fixed border with the system menu and the minimize box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    // Has to come before createControls: the controls inherit the window's font, and
    // FitWidthToText measures their captions with it as they are made.
    UseWindowLook(this);

    // Set in the constructor so that the button works without further set-up and a caller can
    // still replace it afterwards.
    m_openUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };

    // The control pointers are null until this call, and both calls after it use them without a
    // check.
    createControls();
    FormCreate();
    // Connected once the design values and today's dates are in: the application asks for the first filters.
    connectControls();
}

// The control pointers own nothing: each control is a child of the window, directly or through the
// tab page, and Qt deletes it with its parent.
TForm5::~TForm5() = default;

// Qt's default Tab key order follows creation order, so moving a line here also changes how the
// keyboard walks through the rows.
void TForm5::createControls()
{
    PageControl1 = PlaceControl<QTabWidget>(this, "PageControl1", 4, 6, 533, 228);
    // Made without a parent; addTab hands it over to the tab widget. The helpers below copy the
    // page pointer, so it must exist before they are defined.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Filter"));
    QWidget* page = TabSheet1;

    auto checkBox = [page](const char* name, int left, int top, int width, int height, const char* text,
                        bool checked) {
        auto* box = PlaceControl<QCheckBox>(page, name, left, top, width, height);
        box->setText(QString::fromUtf8(text));
        box->setChecked(checked);
        // Needs the caption in place, since it measures the size hint. The designed width is a
        // minimum: a longer caption widens the box to the right.
        FitWidthToText(box);
        return box;
    };
    auto comboBox = [page](const char* name, int left, int top, int width, int height, const QStringList& items,
                        int selected) {
        auto* combo = PlaceControl<QComboBox>(page, name, left, top, width, height);
        combo->setEditable(false);
        combo->addItems(items);
        // Comes after addItems, as an index can only be chosen once its entry exists.
        combo->setCurrentIndex(selected);
        return combo;
    };
    auto numberEdit = [page](const char* name, int left, int top, int width, int height, double value) {
        auto* edit = PlaceControl<QDoubleSpinBox>(page, name, left, top, width, height);
        edit->setDecimals(0);
        edit->setSingleStep(1);
        // Must precede setValue: a new spin box has a maximum of 99.99, and a value above the
        // maximum is cut down to it.
        edit->setRange(0, kLargestNumber);
        edit->setValue(value);
        return edit;
    };
    auto label = [page](const char* name, int left, int top, int width, int height, const char* text) {
        auto* control = PlaceControl<QLabel>(page, name, left, top, width, height);
        control->setText(QString::fromUtf8(text));
        FitWidthToText(control);
        return control;
    };
    // Date pickers hold the null date at design; the creation puts today's date in.
    auto datePicker = [page](const char* name, int left, int top, int width, int height, bool nullInput) {
        auto* picker = new TZVDateTimePicker(TDateTimeKind::dtkDate, page);
        picker->setObjectName(QString::fromLatin1(name));
        picker->setGeometry(left, top, width, height);
        picker->NullInputAllowed = nullInput;
        picker->setNull();
        return picker;
    };
    // Time pickers step with the arrow keys and the wheel; step buttons would leave no room for the seconds.
    auto timePicker = [page](const char* name, int left, int top, int width, int height, QTime value) {
        auto* picker = new TZVDateTimePicker(TDateTimeKind::dtkTime, page);
        picker->setObjectName(QString::fromLatin1(name));
        picker->setGeometry(left, top, width, height);
        picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
        picker->NullInputAllowed = true;
        picker->setTimePart(value);
        return picker;
    };
    const QTime startOfDay(0, 0);
    // Used for each second bound. With both dates on the same day, as they start out, the range
    // runs from midnight to the day's end instead of being a single instant.
    const QTime endOfDay(23, 59, 59, 999);

    // Wider dates than designed, so that a date and its drop-down arrow fit; the time pickers, which have no step
    // buttons, give up the room and follow their dates. The "and" labels move a little right, in every row alike.
    constexpr int kDateWidth = 91;
    constexpr int kTimeWidth = 59;
    // Worked through: the first date spans 184 to 275, its time 276 to 335, "and" 339 to 360, the
    // second date 364 to 455 and its time 456 to 515. A wider date pushes only its time along, so
    // "and" and the second date have to be moved by hand.
    constexpr int kFirstDate = 184;
    constexpr int kSecondDate = 364;
    constexpr int kAndLeft = 339;

    // Size row.
    CheckBox1 = checkBox("CheckBox1", 12, 20, 63, 19, "File size:", false);
    // Starts at ">=" (index 1), so ticking the untouched row asks for at least 1 Mb. The 100 in
    // the second edit stays hidden until "Between" is chosen.
    ComboBox1 = comboBox("ComboBox1", 100, 16, 74, 23, rangeModes(), 1);
    FloatSpinEdit1 = numberEdit("FloatSpinEdit1", 184, 16, 80, 23, 1);
    Label5 = label("Label5", kAndLeft, 23, 21, 16, "and");
    FloatSpinEdit2 = numberEdit("FloatSpinEdit2", 364, 16, 79, 23, 100);
    // One unit serves both numbers. The order of the entries is what sizeUnit decodes.
    ComboBox5 = comboBox("ComboBox5", 444, 16, 65, 23,
        { QStringLiteral("byte"), QStringLiteral("Mb"), QStringLiteral("Gb") }, 1);

    // Created row.
    CheckBox2 = checkBox("CheckBox2", 12, 56, 64, 19, "Created:", false);
    ComboBox2 = comboBox("ComboBox2", 100, 52, 74, 23, rangeModes(), 0);
    // The one date picker built with NullInputAllowed off; the other five have it on.
    ZVDateTimePicker1 = datePicker("ZVDateTimePicker1", kFirstDate, 52, kDateWidth, 23, false);
    ZVDateTimePicker2 = timePicker("ZVDateTimePicker2", kFirstDate + kDateWidth + 1, 52, kTimeWidth, 23, startOfDay);
    Label6 = label("Label6", kAndLeft, 59, 21, 16, "and");
    ZVDateTimePicker3 = datePicker("ZVDateTimePicker3", kSecondDate, 52, kDateWidth, 23, true);
    ZVDateTimePicker4 = timePicker("ZVDateTimePicker4", kSecondDate + kDateWidth + 1, 52, kTimeWidth, 23, endOfDay);

    // Modified row.
    CheckBox3 = checkBox("CheckBox3", 12, 84, 71, 19, "Modified:", false);
    ComboBox3 = comboBox("ComboBox3", 100, 80, 74, 23, rangeModes(), 0);
    ZVDateTimePicker5 = datePicker("ZVDateTimePicker5", kFirstDate, 80, kDateWidth, 23, true);
    ZVDateTimePicker6 = timePicker("ZVDateTimePicker6", kFirstDate + kDateWidth + 1, 80, kTimeWidth, 23, startOfDay);
    Label7 = label("Label7", kAndLeft, 87, 21, 16, "and");
    ZVDateTimePicker7 = datePicker("ZVDateTimePicker7", kSecondDate, 80, kDateWidth, 23, true);
    ZVDateTimePicker8 = timePicker("ZVDateTimePicker8", kSecondDate + kDateWidth + 1, 80, kTimeWidth, 23, endOfDay);

    // Accessed row.
    CheckBox4 = checkBox("CheckBox4", 12, 112, 72, 19, "Accessed:", false);
    ComboBox4 = comboBox("ComboBox4", 100, 107, 74, 23, rangeModes(), 0);
    ZVDateTimePicker9 = datePicker("ZVDateTimePicker9", kFirstDate, 108, kDateWidth, 23, true);
    ZVDateTimePicker10
        = timePicker("ZVDateTimePicker10", kFirstDate + kDateWidth + 1, 108, kTimeWidth, 23, startOfDay);
    Label8 = label("Label8", kAndLeft, 115, 21, 16, "and");
    ZVDateTimePicker11 = datePicker("ZVDateTimePicker11", kSecondDate, 108, kDateWidth, 23, true);
    ZVDateTimePicker12 = timePicker("ZVDateTimePicker12", kSecondDate + kDateWidth + 1, 108, kTimeWidth, 23, endOfDay);

    // Attribute row.
    CheckBox9 = checkBox("CheckBox9", 12, 148, 72, 19, "Attributes", false);
    CheckBox5 = checkBox("CheckBox5", 100, 170, 59, 19, "Hidden", true);
    CheckBox6 = checkBox("CheckBox6", 172, 170, 71, 19, "ReadOnly", true);
    CheckBox7 = checkBox("CheckBox7", 256, 170, 55, 19, "SysFile", true);
    CheckBox8 = checkBox("CheckBox8", 324, 170, 79, 19, "Archive (A)", true);
    // The order of the entries is what attributeMode decodes.
    ComboBox6 = comboBox(
        "ComboBox6", 423, 168, 86, 23, { QStringLiteral("Match any"), QStringLiteral("Match only") }, 0);

    Button2 = PlaceControl<QPushButton>(this, "Button2", 460, 236, 75, 25);
    Button2->setText(QStringLiteral("Close"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a
    // number edit would then click one of them.
    Button2->setAutoDefault(false);
    BitBtn15 = PlaceControl<QPushButton>(this, "BitBtn15", 4, 236, 26, 25);
    // The icon is null when the desktop's theme has no such entry; the style's information icon
    // then takes its place.
    QIcon glyph = QIcon::fromTheme(QStringLiteral("help-about"));
    BitBtn15->setIcon(glyph.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : glyph);
    BitBtn15->setToolTip(QStringLiteral("Program short description"));
    BitBtn15->setAutoDefault(false);
}

void TForm5::connectControls()
{
    // Wraps a handler without parameters in a lambda that drops the signal's argument, so the same
    // handlers can be called directly by FormShow.
    auto onToggle = [this](QCheckBox* box, void (TForm5::*handler)()) {
        connect(box, &QCheckBox::toggled, this, [this, handler] { (this->*handler)(); });
    };
    // Qt runs slots in the order they were connected. These connections must stay ahead of the
    // announceFilters ones, or listeners would hear of a change before the row has adapted.
    onToggle(CheckBox1, &TForm5::CheckBox1Change);
    onToggle(CheckBox2, &TForm5::CheckBox2Change);
    onToggle(CheckBox3, &TForm5::CheckBox3Change);
    onToggle(CheckBox4, &TForm5::CheckBox4Change);
    onToggle(CheckBox9, &TForm5::CheckBox9Change);
    auto onChoice = [this](QComboBox* combo, void (TForm5::*handler)()) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this, handler] { (this->*handler)(); });
    };
    // ComboBox5 and ComboBox6 have no handler here: a unit or a match mode changes no other
    // control, so they are only announced.
    onChoice(ComboBox1, &TForm5::ComboBox1Change);
    onChoice(ComboBox2, &TForm5::ComboBox2Change);
    onChoice(ComboBox3, &TForm5::ComboBox3Change);
    onChoice(ComboBox4, &TForm5::ComboBox4Change);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(BitBtn15, &QPushButton::clicked, this, [this] { BitBtn15Click(); });

    // Every value the filters are made of; the row handlers above have run by the time these are announced.
    for (QCheckBox* box : { CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox9, CheckBox5, CheckBox6, CheckBox7,
             CheckBox8 })
        connect(box, &QCheckBox::toggled, this, [this] { announceFilters(); });
    for (QComboBox* combo : { ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6 })
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { announceFilters(); });
    // A spin box reports while the user types, so entering 250 can announce 2, 25 and 250 in turn.
    for (QDoubleSpinBox* edit : { FloatSpinEdit1, FloatSpinEdit2 })
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this] { announceFilters(); });
    // Must name every picker that Filters() reads; one left out would still count, but its change
    // would go unannounced.
    for (TZVDateTimePicker* picker : { ZVDateTimePicker1, ZVDateTimePicker2, ZVDateTimePicker3, ZVDateTimePicker4,
             ZVDateTimePicker5, ZVDateTimePicker6, ZVDateTimePicker7, ZVDateTimePicker8, ZVDateTimePicker9,
             ZVDateTimePicker10, ZVDateTimePicker11, ZVDateTimePicker12 })
        connect(picker, &TZVDateTimePicker::changed, this, [this] { announceFilters(); });
}

TResultFilters TForm5::Filters() const
{
    TResultFilters filters;
    filters.Size.On = CheckBox1->isChecked();
    filters.Size.Mode = rangeMode(ComboBox1);
    filters.Size.First = FloatSpinEdit1->value();
    filters.Size.Second = FloatSpinEdit2->value();
    // The numbers are not converted: 1 with "Mb" goes out as First = 1 and Unit = Mb, and applying
    // the unit is left to the receiver.
    filters.Size.Unit = sizeUnit(ComboBox5);
    // The four pickers share one type, so the compiler cannot catch a swap. The order is first
    // date, first time, second date, second time.
    filters.Created = timeFilter(
        CheckBox2, ComboBox2, ZVDateTimePicker1, ZVDateTimePicker2, ZVDateTimePicker3, ZVDateTimePicker4);
    filters.Modified = timeFilter(
        CheckBox3, ComboBox3, ZVDateTimePicker5, ZVDateTimePicker6, ZVDateTimePicker7, ZVDateTimePicker8);
    filters.Accessed = timeFilter(
        CheckBox4, ComboBox4, ZVDateTimePicker9, ZVDateTimePicker10, ZVDateTimePicker11, ZVDateTimePicker12);
    filters.Attributes.On = CheckBox9->isChecked();
    filters.Attributes.Mode = attributeMode(ComboBox6);
    // The ticked boxes are combined bit by bit: Hidden and Archive give faHidden | faArchive. With
    // none ticked the value is 0, even while the row is on.
    std::uint32_t checked = 0;
    if (CheckBox5->isChecked())
        checked |= faHidden;
    if (CheckBox6->isChecked())
        checked |= faReadOnly;
    if (CheckBox7->isChecked())
        checked |= faSysFile;
    if (CheckBox8->isChecked())
        checked |= faArchive;
    filters.Attributes.Checked = checked;
    return filters;
}

// Each row's first date precedes its second in the list. If midnight passes between two readings,
// the later day lands in the second bound and the range does not turn round.
void TForm5::FormCreate()
{
    // Each picker reads the clock afresh.
    for (TZVDateTimePicker* picker : { ZVDateTimePicker1, ZVDateTimePicker3, ZVDateTimePicker5, ZVDateTimePicker7,
             ZVDateTimePicker9, ZVDateTimePicker11 })
        picker->setDatePart(QDate::currentDate());
}

// Needed because the controls are created enabled and visible, and no signal has run the handlers
// yet: without it the first show would offer unticked rows for editing. Running it again does no
// harm, as the handlers only set states.
void TForm5::FormShow()
{
    CheckBox1Change();
    CheckBox2Change();
    CheckBox3Change();
    CheckBox4Change();
    CheckBox9Change();
    ComboBox1Change();
    ComboBox2Change();
    ComboBox3Change();
    ComboBox4Change();
}

// The check box is not in its own list: once disabled, it could not be ticked again. The same
// holds for the other rows.
void TForm5::CheckBox1Change()
{
    enable(CheckBox1->isChecked(), { ComboBox1, ComboBox5, FloatSpinEdit1, FloatSpinEdit2, Label5 });
}

void TForm5::CheckBox2Change()
{
    enable(CheckBox2->isChecked(),
        { ComboBox2, ZVDateTimePicker1, ZVDateTimePicker2, ZVDateTimePicker3, ZVDateTimePicker4, Label6 });
}

void TForm5::CheckBox3Change()
{
    enable(CheckBox3->isChecked(),
        { ComboBox3, ZVDateTimePicker5, ZVDateTimePicker6, ZVDateTimePicker7, ZVDateTimePicker8, Label7 });
}

void TForm5::CheckBox4Change()
{
    enable(CheckBox4->isChecked(),
        { ComboBox4, ZVDateTimePicker9, ZVDateTimePicker10, ZVDateTimePicker11, ZVDateTimePicker12, Label8 });
}

void TForm5::CheckBox9Change()
{
    enable(CheckBox9->isChecked(), { ComboBox6, CheckBox5, CheckBox6, CheckBox7, CheckBox8 });
}

// The unit box is in neither list, because it applies to a single value as much as to a range.
void TForm5::ComboBox1Change()
{
    shapeRange(ComboBox1, { FloatSpinEdit1 }, { FloatSpinEdit2, Label5 });
}

void TForm5::ComboBox2Change()
{
    shapeRange(ComboBox2, { ZVDateTimePicker1, ZVDateTimePicker2 }, { ZVDateTimePicker3, ZVDateTimePicker4, Label6 });
}

void TForm5::ComboBox3Change()
{
    shapeRange(ComboBox3, { ZVDateTimePicker5, ZVDateTimePicker6 }, { ZVDateTimePicker7, ZVDateTimePicker8, Label7 });
}

void TForm5::ComboBox4Change()
{
    shapeRange(
        ComboBox4, { ZVDateTimePicker9, ZVDateTimePicker10 }, { ZVDateTimePicker11, ZVDateTimePicker12, Label8 });
}

// close() destroys a widget only when WA_DeleteOnClose is set, which this class does not do, so
// the values survive until the next show.
void TForm5::Button2Click()
{
    close();
}

// An empty m_openUrl makes the click do nothing; calling it unchecked would throw
// std::bad_function_call.
void TForm5::BitBtn15Click()
{
    // Whether a browser could open the page is not looked at.
    if (m_openUrl)
        m_openUrl(DescriptionAddress());
}

void TForm5::showEvent(QShowEvent* event)
{
    // The base class goes first, as it does QDialog's own work for a show, such as placing the
    // window.
    QDialog::showEvent(event);
    // A window coming back from minimized is shown again by the window system; that is no new show.
    if (!event->spontaneous())
        FormShow();
}

// Passes a temporary by reference: a directly connected slot that needs the set later has to copy
// it.
void TForm5::announceFilters()
{
    Q_EMIT filtersChanged(Filters());
}

} // namespace kelvane
