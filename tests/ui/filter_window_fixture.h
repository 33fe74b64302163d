#pragma once

// What the Filter window's tests share: the values of times as the pickers give them, and the fixture that shows
// the window over a started session.

#include "ui/filter_window.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "ui/date_time_picker.h"
#include "window_session.h"

namespace kelvane::filter_window_test {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

// The value of a time of day, as the pickers give it.
inline TDateTime timeOfDay(int hour, int minute, int second, int millisecond)
{
    return EncodeDateTime(1899, 12, 30, hour, minute, second, millisecond);
}

inline TDateTime dayOf(const QDate& date) { return EncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0); }

const TDateTime kEndOfDay = timeOfDay(23, 59, 59, 999);

class FilterWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        filter().m_openUrl = [this](const QUrl& address) { m_opened << address; };
    }

    TForm1& window() { return m_session.window(); }
    TForm5& filter() { return m_session.filter(); }

    /// The main window's "Filter" button.
    void showFilter() { window().Button10->click(); }

    QWidget* control(const char* name)
    {
        auto* found = filter().findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TZVDateTimePicker* picker(int number)
    {
        return filter().findChild<TZVDateTimePicker*>(QStringLiteral("ZVDateTimePicker%1").arg(number));
    }

    QStringList shownNames() { return testing::SortedResultNames(window()); }

    testing::WindowSession m_session;
    QList<QUrl> m_opened;
};

} // namespace kelvane::filter_window_test
