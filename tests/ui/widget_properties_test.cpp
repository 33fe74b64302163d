#include "ui/widget_properties.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "gui_app.h"

namespace kelvane {
namespace {

using Kind = TPropertyAccess::Kind;

template <typename Control>
Control* make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

/// A window with one control of each kind the storage knows, one inside a group box, and a dialog of its own
/// whose controls share names with the window's.
class WidgetPropertiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        box = make<QCheckBox>(&window, "Box");
        box->setText(QStringLiteral("a box"));
        tool = make<QToolButton>(&window, "Tool");
        tool->setText(QStringLiteral("Tool"));
        label = make<QLabel>(&window, "Label");
        label->setText(QStringLiteral("Label text"));
        history = make<QComboBox>(&window, "History");
        history->setEditable(true);
        history->addItems({ QStringLiteral("one"), QStringLiteral("two") });
        history->setEditText(QStringLiteral("typed"));
        list = make<QComboBox>(&window, "List");
        list->addItems({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        list->setCurrentIndex(1);
        edit = make<QLineEdit>(&window, "Edit");
        edit->setText(QStringLiteral("edited"));
        auto* group = make<QGroupBox>(&window, "Group");
        inner = make<QCheckBox>(group, "Inner");
        inner->setChecked(true);
        dialog = make<QDialog>(&window, "Dialog");
        dialogBox = make<QCheckBox>(dialog, "Box");
        dialogOnly = make<QCheckBox>(dialog, "OnlyInTheDialog");
    }

    QWidget window;
    QCheckBox* box = nullptr;
    QToolButton* tool = nullptr;
    QLabel* label = nullptr;
    QComboBox* history = nullptr;
    QComboBox* list = nullptr;
    QLineEdit* edit = nullptr;
    QCheckBox* inner = nullptr;
    QDialog* dialog = nullptr;
    QCheckBox* dialogBox = nullptr;
    QCheckBox* dialogOnly = nullptr;
    WidgetProperties properties { &window };
};

struct KindCase {
    const char* component;
    const char* property;
    Kind kind;
    const char* text; // GetText for the scalar kinds
};

TEST_F(WidgetPropertiesTest, FindsTheWindowsOwnControlsByNameAndKnowsTheirProperties)
{
    const std::vector<KindCase> cases {
        { "Box", "Checked", Kind::Boolean, "0" },
        { "Box", "Visible", Kind::Boolean, "1" },
        { "Box", "Caption", Kind::Text, "a box" },
        { "Tool", "Caption", Kind::Text, "Tool" },
        { "Tool", "Checked", Kind::Missing, "" },
        { "Label", "Caption", Kind::Text, "Label text" },
        { "History", "Text", Kind::Text, "typed" },
        { "History", "Items", Kind::StringList, "" },
        { "List", "Text", Kind::Text, "b" },
        { "Edit", "Text", Kind::Text, "edited" },
        { "Edit", "Items", Kind::Missing, "" },
        { "Inner", "Checked", Kind::Boolean, "1" },
        { "Group", "Caption", Kind::Text, "" },
        { "Box", "Width", Kind::Missing, "" },
        { "Box", "checked", Kind::Missing, "" },
        { "Nothing", "Visible", Kind::Missing, "" },
        // A child window and its controls belong to that window, not to this one.
        { "OnlyInTheDialog", "Checked", Kind::Missing, "" },
        { "Dialog", "Visible", Kind::Missing, "" },
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.component) + "." + c.property);
        EXPECT_EQ(properties.KindOf(c.component, c.property), c.kind);
        EXPECT_EQ(properties.GetText(c.component, c.property), c.text);
    }
    EXPECT_EQ(FindWindowControl(&window, "Box"), box);
    EXPECT_EQ(FindWindowControl(&window, ""), &window);
    // A combo box's edit field is a part of the combo box, not a control of the window.
    for (QWidget* control : WindowControls(&window))
        EXPECT_NE(control, history->lineEdit());
}

TEST_F(WidgetPropertiesTest, SettingACheckBoxRunsItsHandlerOnlyWhenTheStateChanges)
{
    QSignalSpy toggled(box, &QCheckBox::toggled);
    struct Step {
        const char* value;
        bool checked;
        int handlerRuns;
    };
    // Booleans come as integers: anything but 0 checks, text that is no number reads as 0.
    for (const Step step : { Step { "1", true, 1 }, Step { "1", true, 1 }, Step { "5", true, 1 },
             Step { "0", false, 2 }, Step { "yes", false, 2 }, Step { "-1", true, 3 }, Step { "", false, 4 } }) {
        SCOPED_TRACE(step.value);
        properties.SetText("Box", "Checked", step.value);
        EXPECT_EQ(box->isChecked(), step.checked);
        EXPECT_EQ(toggled.count(), step.handlerRuns);
    }
    // The dialog's box of the same name is not touched.
    EXPECT_FALSE(dialogBox->isChecked());
}

TEST_F(WidgetPropertiesTest, VisibleIsTheControlsOwnFlagAlsoWhileItsWindowIsHidden)
{
    ASSERT_TRUE(window.isHidden());
    EXPECT_EQ(properties.GetText("Tool", "Visible"), "1");
    properties.SetText("Tool", "Visible", "0");
    EXPECT_TRUE(tool->isHidden());
    EXPECT_EQ(properties.GetText("Tool", "Visible"), "0");
    properties.SetText("Tool", "Visible", "1");
    EXPECT_FALSE(tool->isHidden());
}

TEST_F(WidgetPropertiesTest, TextsAndCaptionsAreSetAsTheyCome)
{
    properties.SetText("Tool", "Caption", "New caption");
    properties.SetText("Label", "Caption", "\xC3\xA4rger");
    properties.SetText("History", "Text", "something else");
    properties.SetText("Edit", "Text", "");
    // A list takes an item of that text, and nothing that is not one of its items.
    properties.SetText("List", "Text", "c");
    properties.SetText("List", "Text", "not an item");
    EXPECT_EQ(tool->text(), QStringLiteral("New caption"));
    EXPECT_EQ(label->text(), QStringLiteral("\u00E4rger"));
    EXPECT_EQ(history->currentText(), QStringLiteral("something else"));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(list->currentIndex(), 2);
    // Properties a control does not have are left alone.
    properties.SetText("Edit", "Checked", "1");
    properties.SetText("Nothing", "Caption", "x");
    EXPECT_EQ(edit->text(), QString());
}

TEST_F(WidgetPropertiesTest, ReplacingAHistoryKeepsTheTextShownAndRunsNoHandler)
{
    EXPECT_EQ(properties.GetList("History", "Items"), (std::vector<std::string> { "one", "two" }));
    QSignalSpy textChanged(history, &QComboBox::editTextChanged);
    QSignalSpy indexChanged(history, &QComboBox::currentIndexChanged);
    properties.SetList("History", "Items", { "x", " y ", "" });
    EXPECT_EQ(properties.GetList("History", "Items"), (std::vector<std::string> { "x", " y ", "" }));
    EXPECT_EQ(history->currentText(), QStringLiteral("typed"));
    EXPECT_EQ(textChanged.count(), 0);
    EXPECT_EQ(indexChanged.count(), 0);

    // No entry passes through the edit field on its way into the list (a huge one would be laid out there whole),
    // also when the box was empty; the edit field's own signals are not blocked.
    for (const bool emptyFirst : { false, true }) {
        SCOPED_TRACE(emptyFirst ? "empty box" : "box with items");
        if (emptyFirst)
            history->clear();
        history->setEditText(QStringLiteral("typed"));
        QStringList edited;
        const QMetaObject::Connection watch = QObject::connect(
            history->lineEdit(), &QLineEdit::textChanged, history, [&edited](const QString& text) { edited << text; });
        properties.SetList("History", "Items", { "first entry", "second entry" });
        QObject::disconnect(watch);
        EXPECT_FALSE(edited.contains(QStringLiteral("first entry"))) << edited.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(edited.contains(QStringLiteral("second entry")));
        EXPECT_EQ(history->currentText(), QStringLiteral("typed"));
        EXPECT_EQ(properties.GetList("History", "Items"), (std::vector<std::string> { "first entry", "second entry" }));
    }

    // A list keeps the item it showed when the new items have it.
    properties.SetList("List", "Items", { "c", "b" });
    EXPECT_EQ(list->currentText(), QStringLiteral("b"));
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(properties.GetList("Edit", "Items").empty());
}

} // namespace
} // namespace kelvane
