#include "ui/widget_properties.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QWidget>

#include "settings/ini_file.h"
#include "ui/history_combo_box.h"

namespace kelvane {

namespace {

QString fromUtf8(std::string_view text)
{
    // The size is passed because a string_view need not end in a null byte. Bytes that are not
    // valid UTF-8 become replacement characters, so such a text does not come back unchanged.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// Controls whose children are parts of their own and not controls of the window.
bool isCompositeControl(const QWidget* widget)
{
    // A group box or plain QWidget matches none of these, so the walk goes on into it. QScrollArea
    // is a QAbstractScrollArea, so controls placed inside one are neither listed nor found by
    // name.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QLabel*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget);
}

void collectControls(const QWidget* parent, std::vector<QWidget*>& out)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // children() also returns layouts, actions and other objects that are not widgets. A
        // dialog owned by the window is skipped together with everything in it.
        if (!widget || widget->isWindow())
            continue;
        out.push_back(widget);
        if (!isCompositeControl(widget))
            collectControls(widget, out);
    }
}

enum class Property { Other, Checked, Visible, Caption, Text, Items };

// Names are compared exactly, so "checked" gives Other, which KindOf turns into Missing.
Property propertyNamed(std::string_view name)
{
    if (name == "Checked")
        return Property::Checked;
    if (name == "Visible")
        return Property::Visible;
    if (name == "Caption")
        return Property::Caption;
    if (name == "Text")
        return Property::Text;
    if (name == "Items")
        return Property::Items;
    return Property::Other;
}

// This test, captionOf and setCaption must cover the same classes. With a class added here alone,
// KindOf would report Text while reading gave an empty string and writing did nothing.
bool hasCaption(const QWidget* control)
{
    return qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLabel*>(control)
        || qobject_cast<const QGroupBox*>(control);
}

QString captionOf(const QWidget* control)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    return {};
}

void setCaption(QWidget* control, const QString& text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
}

// A stored integer for a boolean property: anything that is not a number counts as 0.
bool integerIsTrue(std::string_view value)
{
    // A number other than 0 is true, so "2" checks a box just as "1" does, while a word such as
    // "true" is no number and unchecks it.
    const std::optional<long long> number = ParseIniInteger(TrimIni(value));
    return number.value_or(0) != 0;
}

} // namespace

std::vector<QWidget*> WindowControls(QWidget* window)
{
    std::vector<QWidget*> controls;
    if (window)
        collectControls(window, controls);
    return controls;
}

// Builds the whole control list on each call and takes the first match, so of two controls with
// the same name the later one cannot be reached. The window is not in that list: it is found by
// the empty name, not by its own object name.
QWidget* FindWindowControl(QWidget* window, std::string_view name)
{
    if (!window)
        return nullptr;
    if (name.empty())
        return window;
    const QString wanted = fromUtf8(name);
    for (QWidget* control : WindowControls(window)) {
        if (control->objectName() == wanted)
            return control;
    }
    return nullptr;
}

WidgetProperties::WidgetProperties(QWidget* window)
    : m_window(window)
{
}

TPropertyAccess::Kind WidgetProperties::KindOf(std::string_view component, std::string_view property) const
{
    const QWidget* control = FindWindowControl(m_window, component);
    if (!control)
        return Kind::Missing;
    switch (propertyNamed(property)) {
    case Property::Checked: {
        auto* button = qobject_cast<const QAbstractButton*>(control);
        // An ordinary push button is Missing here until it is made checkable.
        return button && button->isCheckable() ? Kind::Boolean : Kind::Missing;
    }
    case Property::Visible:
        return Kind::Boolean;
    case Property::Caption:
        return hasCaption(control) ? Kind::Text : Kind::Missing;
    case Property::Text:
        // A spin box has no Text: it is not a QLineEdit, and the edit inside it is not reached by
        // the walk.
        return qobject_cast<const QComboBox*>(control) || qobject_cast<const QLineEdit*>(control) ? Kind::Text
                                                                                                  : Kind::Missing;
    case Property::Items:
        return qobject_cast<const QComboBox*>(control) ? Kind::StringList : Kind::Missing;
    case Property::Other:
        break;
    }
    return Kind::Missing;
}

std::string WidgetProperties::GetText(std::string_view component, std::string_view property) const
{
    if (KindOf(component, property) == Kind::Missing)
        return {};
    const QWidget* control = FindWindowControl(m_window, component);
    switch (propertyNamed(property)) {
    case Property::Checked:
        return qobject_cast<const QAbstractButton*>(control)->isChecked() ? "1" : "0";
    case Property::Visible:
        return control->isHidden() ? "0" : "1";
    case Property::Caption:
        return toUtf8(captionOf(control));
    case Property::Text:
        if (auto* combo = qobject_cast<const QComboBox*>(control))
            return toUtf8(RequestText(combo));
        return toUtf8(qobject_cast<const QLineEdit*>(control)->text());
    case Property::Items:
    case Property::Other:
        break;
    }
    return {};
}

void WidgetProperties::SetText(std::string_view component, std::string_view property, std::string_view value)
{
    if (KindOf(component, property) == Kind::Missing)
        return;
    QWidget* control = FindWindowControl(m_window, component);
    switch (propertyNamed(property)) {
    case Property::Checked:
        // setChecked signals `toggled` only when the state changes, so the box's handlers run exactly then.
        qobject_cast<QAbstractButton*>(control)->setChecked(integerIsTrue(value));
        break;
    case Property::Visible:
        control->setVisible(integerIsTrue(value));
        break;
    case Property::Caption:
        setCaption(control, fromUtf8(value));
        break;
    case Property::Text:
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            if (combo->isEditable()) {
                SetRequestText(combo, fromUtf8(value));
            } else {
                const int index = combo->findText(fromUtf8(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (index >= 0)
                    combo->setCurrentIndex(index);
            }
        } else {
            qobject_cast<QLineEdit*>(control)->setText(fromUtf8(value));
        }
        break;
    case Property::Items:
    case Property::Other:
        break;
    }
}

std::vector<std::string> WidgetProperties::GetList(std::string_view component, std::string_view property) const
{
    std::vector<std::string> items;
    // Stricter than the Missing check of GetText: a text or boolean property has no list and gives
    // an empty one.
    if (KindOf(component, property) != Kind::StringList)
        return items;
    const auto* combo = qobject_cast<const QComboBox*>(FindWindowControl(m_window, component));
    items.reserve(static_cast<std::size_t>(combo->count()));
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(toUtf8(combo->itemText(i)));
    return items;
}

void WidgetProperties::SetList(
    std::string_view component, std::string_view property, const std::vector<std::string>& items)
{
    if (KindOf(component, property) != Kind::StringList)
        return;
    auto* combo = qobject_cast<QComboBox*>(FindWindowControl(m_window, component));
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items)
        texts << fromUtf8(item);

    // Replacing the list is not a change of the box's text: the text stays and no change handler runs.
    const QString shown = RequestText(combo);
    const QSignalBlocker quiet(combo);
    combo->clear();
    if (combo->isEditable()) {
        // Items put into an empty box make the first one current, and its text goes through the edit field, which
        // lays out the whole text: seconds for an entry of megabytes. Behind a short entry that is current and
        // then removed, no entry ever reaches the edit field.
        combo->addItem(QString());
        combo->insertItems(0, texts);
        combo->setCurrentIndex(-1);
        combo->removeItem(combo->count() - 1);
        SetRequestText(combo, shown);
    } else {
        combo->addItems(texts);
        combo->setCurrentIndex(combo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

} // namespace kelvane
