#pragma once

// The fixture of the results grid's tests: a grid over a model of three result rows.

#include "grid/results_grid.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>

#include "engine/date_time.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"

namespace kelvane::results_grid_test {

class ResultsGridTest : public ::testing::Test {
protected:
    // The grid is a member, so the application must exist before the fixture is made.
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            // The record points at its texts until the list copies them.
            const std::string name = "file" + std::to_string(i) + ".txt";
            TKvFindElement record;
            record.Nr = i + 1;
            record.SetEntry("/data/", name, false);
            m_results.Append(std::move(record));
        }
        m_model.setResults(&m_results);
        m_model.syncRowCount();
        m_grid.setResultsModel(&m_model);
    }

    TResultList m_results;
    ResultsModel m_model;
    ResultsGrid m_grid;
};

} // namespace kelvane::results_grid_test
