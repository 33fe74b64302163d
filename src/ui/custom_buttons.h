#pragma once

#include <array>
#include <string>

#include <QString>

namespace kelvane {

/// One of the main window's two custom mask buttons as the Options window edits it.
struct TCustomButton {
    QString Caption;
    /// The masks the button adds (blanks around them are trimmed when it is clicked).
    std::string SearchText;
    bool Visible = false;
};

/// Custom buttons 1 and 2, in that order.
using TCustomButtons = std::array<TCustomButton, 2>;

/// The longest caption the Options window lets the user type for a custom button.
inline constexpr int kCustomCaptionLength = 8;

} // namespace kelvane
