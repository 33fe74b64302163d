// The mask presets, the two custom buttons and the buttons that open the other windows.

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"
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
    const std::string current = TrimRequestText(ToUtf8(ComboBox2->currentText()));
    ComboBox2->setEditText(FromUtf8(current.empty() ? masks : current + masks));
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
    // A caption wider than the designed button widens it, and the second button moves along so that the two
    // never overlap.
    for (QToolButton* button : { SB_MyBut1, SB_MyBut2 }) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + kCustomButtonPadding;
        button->resize(std::max(kCustomButtonWidth, needed), button->height());
    }
    SB_MyBut2->move(std::max(kCustomButton2Left, SB_MyBut1->x() + SB_MyBut1->width() - 2), SB_MyBut2->y());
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
