// How the main window's controls follow its size: the request boxes take the width the window gains or loses, the
// buttons and switches right of them keep to the right edge, and no caption runs into its neighbour. At the
// window's designed size every control stands at its designed place, as long as its caption fits there.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "grid/results_grid.h"
#include "settings/ini_file.h"
#include "settings/prop_storage.h"
#include "ui/main_window.h"
#include "ui/status_bar.h"

namespace kelvane {

namespace {

// The designed left edge and width of a control in a row that keeps to the window's right edge.
struct DesignPlace {
    QWidget* control;
    int left;
    int width;
};

// A request box never gets narrower than this, whatever the window's size.
constexpr int kLeastBoxWidth = 100;
// The least room between a caption on the left of a row and the box beside it.
constexpr int kCaptionGap = 4;
// The smallest height: the request rows, four rows of results and the status bar.
constexpr int kLeastHeight = 300;
// The room the designed rows leave at the window's right edge, and the least of it that captions leave free.
constexpr int kBaseRowMargin = 6;
constexpr int kOtherRowMargin = 7;
constexpr int kLeastRightMargin = 2;
// The designed width of the status bar's first panel, which takes what the window gains or loses.
constexpr int kProgressPanelWidth = 551;
constexpr int kLeastProgressPanelWidth = 100;
// What a push or tool button needs around its caption (and its icon).
constexpr int kButtonTextPadding = 6;
constexpr int kIconTextSpacing = 4;

// The width a control's caption needs to show whole, or 0 for a control whose width is fixed. A check box needs
// its box, the spacing and its text; its size hint adds some room around the text besides, which it takes where
// there is room (comfortableWidth).
int captionWidth(const QWidget* control)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        QString shown = box->text();
        shown.remove(QLatin1Char('&'));
        const QStyle* style = box->style();
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box)
            + box->fontMetrics().horizontalAdvance(shown) + 2;
    }
    // A label of blanks (the missing-folder marker) is a coloured box of its designed size.
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text().trimmed().isEmpty() ? 0 : label->sizeHint().width();
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    if (button == nullptr || button->text().isEmpty())
        return 0;
    QString shown = button->text();
    shown.remove(QLatin1Char('&'));
    const auto* tool = qobject_cast<const QToolButton*>(control);
    int needed = button->fontMetrics().horizontalAdvance(shown) + kButtonTextPadding;
    const bool iconShown = !button->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly);
    if (iconShown)
        needed += button->iconSize().width() + kIconTextSpacing;
    return needed;
}

int comfortableWidth(const QWidget* control)
{
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QLabel*>(control))
        return control->sizeHint().width();
    return captionWidth(control);
}

int rightOf(const QWidget* control) { return control->x() + control->width(); }

// Where a row's controls go when the row starts at `shift` from its designed place: each one at its designed place
// moved by `shift`, or further right to keep at least its designed distance from the one before it (a caption
// that needs more room pushes the rest along). Gives the left edges and widths.
std::vector<QRect> packRow(const std::vector<DesignPlace>& row, int shift)
{
    std::vector<QRect> places;
    places.reserve(row.size());
    int previousRight = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const DesignPlace& place = row[i];
        const int width = std::max(place.width, captionWidth(place.control));
        int left = place.left + shift;
        if (i > 0) {
            const DesignPlace& before = row[i - 1];
            // Pushed along, a control comes as close as the designed gap, or a caption's gap where that is larger.
            const int designedGap = std::max(0, place.left - (before.left + before.width));
            left = std::max(left, previousRight + std::min(designedGap, kCaptionGap));
        }
        places.emplace_back(left, place.control->y(), width, place.control->height());
        previousRight = left + width;
    }
    return places;
}

// Places a row packed as packRow packs it, and then the whole row left as far as it runs past `rightLimit`. A
// check box takes the room its size hint asks for as far as the next control (or the window's edge) leaves it.
// Returns the left edge of its first control.
int placeRightRow(const std::vector<DesignPlace>& row, int shift, int rightLimit, int windowWidth)
{
    std::vector<QRect> places = packRow(row, shift);
    const int overflow = std::max(0, places.back().right() + 1 - rightLimit);
    for (std::size_t i = 0; i < row.size(); ++i) {
        QRect& place = places[i];
        place.translate(-overflow, 0);
        const int room = (i + 1 < row.size() ? places[i + 1].left() - overflow : windowWidth) - place.left();
        place.setWidth(std::max(place.width(), std::min(comfortableWidth(row[i].control), room)));
        row[i].control->setGeometry(place);
    }
    return row.front().control->x();
}

// The width a row needs from its first control's left edge to its last one's right edge, packed as
// placeRightRow packs it.
int packedWidth(const std::vector<DesignPlace>& row)
{
    const std::vector<QRect> places = packRow(row, 0);
    return places.back().right() + 1 - places.front().left();
}

// The right edge of the rightmost control among `controls` that is not hidden.
int rightmostShown(std::initializer_list<const QWidget*> controls, const std::vector<QToolButton*>& more = {})
{
    int right = 0;
    for (const QWidget* control : controls) {
        if (!control->isHidden())
            right = std::max(right, rightOf(control));
    }
    for (const QWidget* control : more) {
        if (!control->isHidden())
            right = std::max(right, rightOf(control));
    }
    return right;
}

std::optional<int> storedNumber(const std::string& text)
{
    const std::optional<long long> value = ParseIniInteger(TrimIni(text));
    if (!value || *value < -1000000 || *value > 1000000)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

void TForm1::layoutControls()
{
    if (StringGrid1 == nullptr || m_layingOut)
        return;
    m_layingOut = true;
    const int shift = width() - kDesignWidth;

    const std::vector<DesignPlace> baseRow { { Button1, 560, 24 }, { Label3, 584, 10 }, { CB_Subfolders, 597, 75 },
        { CB_Files, 681, 41 }, { CB_Folders, 736, 56 } };
    const std::vector<DesignPlace> maskRow { { SpeedButton17, 560, 23 }, { Button10, 597, 52 }, { BitBtn1, 668, 75 },
        { BitBtn2, 744, 47 } };
    const std::vector<DesignPlace> textRow { { SpeedButton23, 270, 23 }, { CB_TextMode, 297, 64 },
        { CB_FileCont_CaseSens, 366, 80 }, { CB_WholeWords, 451, 94 }, { ExportButton, 549, 21 },
        { SpeedButton15, 570, 22 }, { SpeedButton12, 592, 22 }, { SpeedButton16, 615, 22 }, { SpeedButton20, 637, 24 },
        { SpeedButton27, 662, 24 }, { SpeedButton22, 686, 52 }, { SpeedButton24, 741, 50 } };

    // The captions on the left keep their designed places and widen to their texts; the boxes beside them start
    // where the design starts them, or further right when a caption needs the room.
    for (QWidget* caption : std::initializer_list<QWidget*> { Label1, Label8, CB_Target, CB_FileCont_Search })
        caption->resize(
            std::max(caption->property("designedWidth").toInt(), caption->sizeHint().width()), caption->height());
    const int boxesLeft = 84;
    // A box starts right of its caption's text, with a gap, and never under the caption's control.
    auto besideCaption = [](const QWidget* caption) {
        return std::max(caption->x() + captionWidth(caption) + kCaptionGap, rightOf(caption));
    };

    const int baseRight = placeRightRow(baseRow, shift, width() - kLeastRightMargin, width());
    const int baseLeft = std::max(boxesLeft, besideCaption(Label1));
    ComboBox1->setGeometry(baseLeft, ComboBox1->y(), baseRight - baseLeft, ComboBox1->height());

    // The mask box keeps the left edge its mode gives it ('Filter name' mode puts the fixed masks before it).
    const int maskRight = placeRightRow(maskRow, shift, width() - kLeastRightMargin, width());
    const int maskLeft = std::max(ComboBox2->x(), besideCaption(Label8));
    ComboBox2->setGeometry(maskLeft, ComboBox2->y(), maskRight - maskLeft, ComboBox2->height());

    // The documents switch keeps to the right edge of the presets row, right of whatever else that row shows.
    const std::vector<DesignPlace> documentsRow { { CB_Documents, 640, 151 } };
    if (!CB_Documents->isHidden())
        placeRightRow(documentsRow, shift, width() - kLeastRightMargin, width());

    const int textRight = placeRightRow(textRow, shift, width() - kLeastRightMargin, width());
    const int textLeft = std::max(boxesLeft, besideCaption(CB_FileCont_Search));
    ComboBox3->setGeometry(textLeft, ComboBox3->y(), textRight - 2 - textLeft, ComboBox3->height());

    StatusBar1->setPanelWidth(0, std::max(kLeastProgressPanelWidth, kProgressPanelWidth + shift));

    // The least size at which every row still has all of its controls, each box at its least width.
    const int baseLeast = baseLeft + kLeastBoxWidth + packedWidth(baseRow) + kBaseRowMargin;
    const int maskLeast = maskLeft + kLeastBoxWidth + packedWidth(maskRow) + kOtherRowMargin;
    const int textLeast = textLeft + kLeastBoxWidth + 2 + packedWidth(textRow) + kOtherRowMargin;
    const int locationsLeast = rightmostShown({ CB_Target, SpeedButton19, SpeedButton1, SpeedButton2, SpeedButton21,
                                                  SpeedButton18, SpeedButton3, SpeedButton25, Label10 },
                                   m_driveButtons)
        + kBaseRowMargin;
    const int presetsLeast
        = rightmostShown({ SpeedButton13, SB_MyBut1, SB_MyBut2, Lab_FilExc, Label11, CB_Windows, CB_PrFiles })
        + (CB_Documents->isHidden() ? 0 : kCaptionGap + packedWidth(documentsRow)) + kOtherRowMargin;
    const QSize least(std::max({ baseLeast, maskLeast, textLeast, locationsLeast, presetsLeast }), kLeastHeight);
    m_layingOut = false;
    // A larger least size resizes the window, which lays the controls out again.
    if (minimumSize() != least)
        setMinimumSize(least);
}

const std::vector<std::pair<std::string_view, std::string_view>>& TForm1::normalGeometryReadKeys()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> keys { { "WindowLeft", "" },
        { "WindowTop", "" }, { "WindowWidth", "" }, { "WindowHeight", "" } };
    return keys;
}

void TForm1::restoreNormalGeometry(const std::vector<std::string>& texts)
{
    const std::optional<int> left = storedNumber(texts[0]);
    const std::optional<int> top = storedNumber(texts[1]);
    const std::optional<int> width = storedNumber(texts[2]);
    const std::optional<int> height = storedNumber(texts[3]);
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    // A size below the least one grows to it; a place on no screen (a screen that is gone) is not taken.
    const QSize size(std::max(*width, minimumWidth()), std::max(*height, minimumHeight()));
    if (left && top && QGuiApplication::screenAt(QRect(QPoint(*left, *top), size).center()) != nullptr)
        setGeometry(QRect(QPoint(*left, *top), size));
    else
        resize(size);
}

const std::vector<std::pair<std::string_view, std::string_view>>& TForm1::extractionLimitKeys()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> keys { { "ExtractSeconds", "" },
        { "ExtractMemoryMB", "" }, { "ExtractTextMB", "" }, { "ExtractCacheMB", "" } };
    return keys;
}

void TForm1::restoreExtractionLimits(const std::vector<std::string>& texts)
{
    const auto number = [&](std::size_t index, int least, int most, int fallback) {
        const std::optional<int> value = storedNumber(texts[index]);
        return value && *value >= least && *value <= most ? *value : fallback;
    };
    const int seconds = number(0, 1, 3600, 10);
    m_extraction.deadline = std::chrono::milliseconds(seconds * 1000);
    m_extraction.cpuSeconds = static_cast<unsigned>(seconds);
    m_extraction.memoryBytes = static_cast<std::uint64_t>(number(1, 64, 65536, 512)) << 20;
    m_extraction.outputBytes = static_cast<std::uint64_t>(number(2, 1, 4096, 64)) << 20;
    m_textCacheCapBytes = static_cast<std::uint64_t>(number(3, 0, 1 << 20, 1024)) << 20;
}

std::vector<std::pair<std::string, std::string>> TForm1::normalGeometryKeys() const
{
    // A maximized or minimized window keeps the place and size it comes back to.
    const QRect normal = (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
            && normalGeometry().isValid()
        ? normalGeometry()
        : geometry();
    return { { "WindowLeft", std::to_string(normal.x()) }, { "WindowTop", std::to_string(normal.y()) },
        { "WindowWidth", std::to_string(normal.width()) }, { "WindowHeight", std::to_string(normal.height()) } };
}

} // namespace kelvane
