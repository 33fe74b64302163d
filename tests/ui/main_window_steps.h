#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include "grid/results_model.h"
#include "ui/main_window.h"
#include "window_session.h"

namespace kelvane::testing {

/// A test of the main window of one session, with the steps most such tests take: searching as a user types it,
/// and reading the grid's cells. The fixture's own SetUp starts the session.
class MainWindowSteps : public ::testing::Test {
protected:
    TForm1& window() { return m_session.window(); }
    void search(const std::string& base, const QString& masks) { m_session.search(base, masks); }
    int rows() { return window().Model()->rowCount(); }
    /// What a cell of the grid holds in `role`.
    QVariant cellData(int row, int column, int role = Qt::DisplayRole)
    {
        return window().Model()->data(window().Model()->index(row, column), role);
    }
    /// The text a cell of the grid shows.
    QString cell(int row, int column) { return cellData(row, column).toString(); }

    WindowSession m_session;
};

} // namespace kelvane::testing
