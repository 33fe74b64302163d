#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/prop_storage.h"

class QWidget;

namespace kelvane {

/// The controls of a window in the order the window holds them: its child widgets, depth first, also those inside
/// plain containers (group boxes, pages). Child windows (dialogs the window owns) and the inner parts of a
/// control (a combo box's edit field, a grid's header) are not controls of this window.
std::vector<QWidget*> WindowControls(QWidget* window);

/// The control of `window` whose object name is `name`, or nullptr. An empty name stands for the window itself.
QWidget* FindWindowControl(QWidget* window, std::string_view name);

/// A window's controls as a settings storage reads and writes them, found by object name:
///   Checked  a checkable button (check box): "1" / "0"; setting it fires the box's toggled handlers only when
///            the state changes;
///   Visible  any control: the control's own flag (`!isHidden()`), also while its window is hidden;
///   Caption  a button's, label's or group box's text;
///   Text     a combo box's current text (an editable one takes any text, a list takes the item with that text)
///            or an edit's text;
///   Items    a combo box's item list; replacing it keeps the text shown in the box.
/// Any other name or property is Missing, and setting it does nothing.
class WidgetProperties : public TPropertyAccess {
public:
    explicit WidgetProperties(QWidget* window);

    Kind KindOf(std::string_view component, std::string_view property) const override;
    std::string GetText(std::string_view component, std::string_view property) const override;
    void SetText(std::string_view component, std::string_view property, std::string_view value) override;
    std::vector<std::string> GetList(std::string_view component, std::string_view property) const override;
    void SetList(std::string_view component, std::string_view property,
        const std::vector<std::string>& items) override;

private:
    QWidget* m_window;
};

} // namespace kelvane
