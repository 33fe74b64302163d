// The main window without the mouse: the order Tab goes through the controls, and the keys that run its commands.
// Each key calls the handler the button or the double click calls.

#include <algorithm>
#include <initializer_list>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "shell/shell_actions.h"
#include "ui/main_window.h"

namespace kelvane {

void TForm1::setTabOrder()
{
    // Row by row as the window reads, the results after the request, and the grid's tools and the window's buttons
    // after the results.
    std::vector<QWidget*> order { ComboBox1, Button1, CB_Subfolders, CB_Files, CB_Folders, CB_Target };
    for (const auto& [button, folder] : QuickLocationButtons())
        order.push_back(button);
    order.insert(order.end(), m_driveButtons.begin(), m_driveButtons.end());
    order.insert(order.end(), { ComboBox2, SpeedButton17, Button10, BitBtn1, BitBtn2 });
    for (const auto& [button, masks] : PresetButtons())
        order.push_back(button);
    order.insert(order.end(),
        { SB_MyBut1, SB_MyBut2, CB_Windows, CB_PrFiles, CB_Documents, CB_FileCont_Search, ComboBox3, SpeedButton23, CB_TextMode,
            CB_FileCont_CaseSens, CB_WholeWords, StringGrid1, ExportButton, SpeedButton15, SpeedButton12, SpeedButton16,
            SpeedButton20, SpeedButton27, SpeedButton22, SpeedButton24 });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::createShortcuts()
{
    auto onKey = [this](const QKeySequence& keys, auto command) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    // Escape stops a running search; it does nothing otherwise, so that it never closes anything by surprise.
    onKey(QKeySequence(Qt::Key_Escape), [this] {
        if (m_searching && BitBtn2->isEnabled())
            BitBtn2Click();
    });
    // Searching again from inside a running search would start a walk inside the walk.
    onKey(QKeySequence(Qt::Key_F5), [this] {
        if (!m_searching && BitBtn1->isEnabled())
            BitBtn1Click();
    });
    auto goTo = [](QComboBox* box) {
        if (!box->isEnabled() || box->isHidden())
            return;
        box->setFocus(Qt::ShortcutFocusReason);
        if (box->lineEdit() != nullptr)
            box->lineEdit()->selectAll();
    };
    onKey(QKeySequence(Qt::CTRL | Qt::Key_L), [this, goTo] { goTo(ComboBox1); });
    onKey(QKeySequence(Qt::CTRL | Qt::Key_F), [this, goTo] { goTo(ComboBox2); });

    // Enter on a row opens its entry as a double click on its name does; Shift+Enter shows it in the file manager
    // as the "Sel" button does.
    connect(StringGrid1, &ResultsGrid::rowEnterPressed, this, [this](const QModelIndex& current, bool withShift) {
        if (withShift)
            SpeedButton20Click();
        else
            StringGrid1DblClick(current.siblingAtColumn(colName));
    });
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab goes on to the next control from every control that leaves it unused, as Tab does.
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    // Enter on a switch of the request searches, as it does in the boxes: after Alt+X turns the text search on,
    // the focus is on its switch, and Enter is the next key a user reaches for.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        const std::initializer_list<const QWidget*> switches { CB_Subfolders, CB_Files, CB_Folders, CB_Target,
            CB_Windows, CB_PrFiles, CB_Documents, CB_FileCont_Search, CB_TextMode, CB_FileCont_CaseSens,
            CB_WholeWords };
        const QWidget* focus = focusWidget();
        if (std::find(switches.begin(), switches.end(), focus) != switches.end()) {
            event->accept();
            if (!m_searching && BitBtn1->isEnabled())
                BitBtn1Click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace kelvane
