#pragma once

// The fixture of the main window's own tests: a session started for each test, and the steps they share.

#include "ui/main_window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>

#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "main_window_steps.h"
#include "request_cases.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/application.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane::main_window_test {

using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::qs;
using testing::TempTree;
using testing::WithTimes;

/// The application's windows over a private home folder and an empty working folder (see WindowSession),
/// started afresh for every test.
class MainWindowTest : public testing::MainWindowSteps {
protected:
    void SetUp() override { m_session.start(); }

    QString title(int column) { return m_session.window().Model()->headerData(column, Qt::Horizontal).toString(); }
    QString panel(int index) { return m_session.window().StatusBar1->panelText(index); }

    /// The whole names (name and extension) of the grid's rows, in grid order.
    QStringList shownNames() { return testing::ResultNames(window()); }
    QStringList sortedNames() { return testing::SortedResultNames(window()); }

    /// Runs `action` once, when the search has done `step` for the `turn`-th time (the walk lets events run
    /// after every 100 listed entries, and once before and once after the walk).
    void duringSearch(TSearchStep step, std::function<void()> action, int turn = 1)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(action));
        auto turns = std::make_shared<int>(0);
        QObject::connect(&window(), &TForm1::searchStepDone, &window(), [pending, turns, turn, step](TSearchStep done) {
            if (done == step && *pending && ++*turns == turn) {
                auto once = std::move(*pending);
                *pending = nullptr;
                once();
            }
        });
    }
    /// Runs `action` once, when the walk lets events run for the `turn`-th time.
    void duringWalk(std::function<void()> action, int turn = 1)
    {
        // The first event point comes before the walk.
        duringSearch(TSearchStep::EventsLetThrough, std::move(action), turn + 1);
    }

    /// A folder with `count` files named f0.txt, f1.txt, ...
    static std::unique_ptr<TempTree> manyFiles(int count, const std::string& under = std::string())
    {
        auto tree = std::make_unique<TempTree>();
        for (int i = 0; i < count; ++i)
            tree->add(FileItem(under + "f" + std::to_string(i) + ".txt"));
        return tree;
    }

    TempTree& m_home = m_session.home();
    TempTree& m_work = m_session.work();
    QStringList& m_messages = m_session.messages;
};

} // namespace kelvane::main_window_test
