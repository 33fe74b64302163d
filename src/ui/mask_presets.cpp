// The mask presets, the two custom buttons and the buttons that open the other windows.

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"
#include "ui/history_combo_box.h"
#include "ui/main_window.h"
#include "ui/search_texts.h"

namespace kelvane {

std::vector<std::pair<QToolButton*, std::string>> TForm1::PresetButtons() const
{
    return {
        { SpeedButton14, "*.doc;*.docx;*.dot;*.dotx;*.rtf;" },
        { SpeedButton11, "*.xls;*.xlsx;*.xlt;*.xltx;" },
        { SpeedButton4, "*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.tif;" },
        { SpeedButton5, "*.avi;*.mpg;*.mpeg;*.mkv;*.mov;*.wmv;*.flv;*.mp4;" },
        { SpeedButton6, "*.mp3;*.wma;*.wav;*.aac;*.ogg;*.ra;" },
        { SpeedButton9, "*.zip;*.7z;*.rar;*.arj;*.lzh;*.cab;" },
        { SpeedButton7, "*.pdf;*.txt;*.log;*.xml;*.htm;*.html;*.mht;" },
        { SpeedButton26, kShortcutMasks },
        { SpeedButton13, "**;" },
    };
}

void TForm1::AddMasks(const std::string& masks)
{
    // No separator is put in between: the presets end in ";", and what the user typed is kept as typed.
    const std::string current = TrimRequestText(ToUtf8(RequestText(ComboBox2)));
    SetRequestText(ComboBox2, FromUtf8(current.empty() ? masks : current + masks));
}

void TForm1::SB_MyBut1Click()
{
    AddMasks(TrimRequestText(FMyBut1SearchText));
}

void TForm1::SB_MyBut2Click()
{
    AddMasks(TrimRequestText(FMyBut2SearchText));
}

void TForm1::SpeedButton22Click()
{
    Q_EMIT optionsWindowRequested();
}

void TForm1::SpeedButton27Click()
{
    Q_EMIT aboutWindowRequested();
}

QToolButton* TForm1::customButton(int button) const
{
    return button == 2 ? SB_MyBut2 : SB_MyBut1;
}

TCustomButtons TForm1::CustomButtons() const
{
    TCustomButtons buttons;
    for (int n = 1; n <= 2; ++n) {
        TCustomButton& button = buttons[static_cast<std::size_t>(n - 1)];
        button.Caption = customButton(n)->text();
        button.SearchText = MyButSearchText(n);
        button.Visible = !customButton(n)->isHidden();
    }
    return buttons;
}

void TForm1::SetMyButCaption(int button, const QString& caption)
{
    customButton(button)->setText(caption);
    placeCustomButtons();
}

void TForm1::SetMyButVisible(int button, bool visible)
{
    QToolButton* control = customButton(button);
    // While a search runs the speed buttons are hidden; the change then shows when they come back.
    for (auto& [hidden, shown] : m_speedButtonsShown) {
        if (hidden == control) {
            shown = visible;
            return;
        }
    }
    control->setVisible(visible);
}

void TForm1::placeCustomButtons()
{
    // The row under the presets holds the two custom buttons, the blue "Filter" label and the exclusion row. The
    // buttons may take what the others leave of the window's designed width, half each.
    const int excludeOffset
        = std::max(kExcludeLabelLeft - kFilterLabelLeft, Lab_FilExc->width() + kExcludeLabelGap);
    const int others = kFilterLabelGap + excludeOffset + Label11->width() + 10 + CB_Windows->width() + 2
        + CB_PrFiles->width();
    const int widest = std::max(kCustomButtonWidth, (kDesignWidth - SB_MyBut1->x() - others + 2) / 2);
    // A caption wider than the designed button widens it, up to that width (a longer caption, which only a
    // hand-edited settings file gives, is cut, and shown whole as the hint); the second button moves along so
    // that the two never overlap.
    for (QToolButton* button : { SB_MyBut1, SB_MyBut2 }) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + kCustomButtonPadding;
        button->resize(std::clamp(needed, kCustomButtonWidth, widest), button->height());
        button->setToolTip(needed > widest ? button->text() : QString());
    }
    SB_MyBut2->move(std::max(kCustomButton2Left, SB_MyBut1->x() + SB_MyBut1->width() - 2), SB_MyBut2->y());

    // The label and the exclusion row stand where the design has them, or further right, with the design's gaps,
    // when wide captions need the room.
    const int buttonsRight = std::max(SB_MyBut1->x() + SB_MyBut1->width(), SB_MyBut2->x() + SB_MyBut2->width());
    Lab_FilExc->move(std::max(kFilterLabelLeft, buttonsRight + kFilterLabelGap), Lab_FilExc->y());
    Label11->move(Lab_FilExc->x() + excludeOffset, Label11->y());
    if (!Label11->isHidden()) {
        CB_Windows->move(Label11->x() + Label11->width() + 10, CB_Windows->y());
        CB_PrFiles->move(CB_Windows->x() + CB_Windows->width() + 2, CB_PrFiles->y());
    }
    layoutControls();
}

void TForm1::connectPresetButtons()
{
    for (const auto& [button, masks] : PresetButtons())
        connect(button, &QToolButton::clicked, this, [this, masks = masks] { AddMasks(masks); });
    connect(SB_MyBut1, &QToolButton::clicked, this, [this] { SB_MyBut1Click(); });
    connect(SB_MyBut2, &QToolButton::clicked, this, [this] { SB_MyBut2Click(); });
    connect(SpeedButton22, &QToolButton::clicked, this, [this] { SpeedButton22Click(); });
    connect(SpeedButton27, &QToolButton::clicked, this, [this] { SpeedButton27Click(); });
}

} // namespace kelvane
