// The main window at every size: its controls inside it and apart, the request boxes taking the width, a least size
// at which nothing is cut, and the place and size it had kept for the next run.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "grid/results_grid.h"
#include "places/special_folders.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::qs;

class WindowLayoutTest : public ::testing::Test {
protected:
    // The controls of the window that are not hidden.
    static std::vector<QWidget*> shownControls(TForm1& window)
    {
        std::vector<QWidget*> controls;
        for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->isHidden() && !control->isWindow())
                controls.push_back(control);
        }
        return controls;
    }

    // The width a caption needs to be read whole, or 0 for a control without one.
    static int captionNeed(const QWidget* control)
    {
        if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
            return box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box)
                + box->fontMetrics().horizontalAdvance(box->text().remove(QLatin1Char('&')));
        }
        if (const auto* label = qobject_cast<const QLabel*>(control))
            return label->fontMetrics().horizontalAdvance(label->text().remove(QLatin1Char('&')));
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            return button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&')));
        return 0;
    }

    // Every shown control lies inside the window, none overlaps another, and every caption has its room.
    static void expectNothingCutOrTouching(TForm1& window)
    {
        const std::vector<QWidget*> controls = shownControls(window);
        const QRect inside(QPoint(0, 0), window.size());
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(inside.contains(control->geometry()))
                << control->geometry().x() << "," << control->geometry().y() << " " << control->width() << "x"
                << control->height() << " in " << window.width() << "x" << window.height();
            EXPECT_GE(control->width(), captionNeed(control));
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                // The quick locations and the presets are each designed as one bar of buttons whose frames
                // share their edges (up to 3 pixels).
                const QRect shared = controls[i]->geometry().intersected(controls[j]->geometry());
                if (qobject_cast<QToolButton*>(controls[i]) && qobject_cast<QToolButton*>(controls[j])
                    && controls[i]->y() == controls[j]->y() && controls[i]->height() == controls[j]->height()
                    && shared.width() <= 3)
                    continue;
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " and " << controls[j]->objectName().toStdString();
            }
        }
    }

    testing::WindowSession m_session;
};

struct LookCase {
    const char* what;
    bool arial;
    bool filterName; // the base folder is the Recent folder: the fixed masks stand before the mask box
    bool textInFile;
};

TEST_F(WindowLayoutTest, NothingIsCutOrTouchingAtTheLeastTheDesignedAndLargerSizes)
{
    TForm1& window = m_session.start();
    const std::vector<LookCase> looks {
        { "plain", false, false, false },
        { "text in file", false, false, true },
        { "'Filter name' mode", false, true, true },
        { "Arial", true, true, true },
        { "Arial switched off again", false, true, true },
    };
    for (const LookCase& look : looks) {
        SCOPED_TRACE(look.what);
        m_session.options().CB_FontArial->setChecked(look.arial);
        window.SetBaseFolder(look.filterName ? m_session.recentFolder() : m_session.work().root());
        window.CB_FileCont_Search->setChecked(look.textInFile);
        ASSERT_EQ(window.Edit1->isHidden(), !look.filterName);
        for (const QSize size : { QSize(450, 300), QSize(798, 554), QSize(1400, 900) }) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            window.resize(size);
            // A size below the least one stops at the least one.
            EXPECT_GE(window.width(), std::max(size.width(), window.minimumWidth()) - 0);
            EXPECT_EQ(window.size(), size.expandedTo(window.minimumSize()));
            expectNothingCutOrTouching(window);
        }
    }
    // The least size is small enough to be useful (the row of the text to find, with its mode, the switches and the
    // grid's tools, is the widest).
    EXPECT_LE(window.minimumWidth(), 720);
    EXPECT_EQ(window.minimumHeight(), 300);
}

// The documents switch keeps to the right edge of the presets row: beside the exclusions of a base that holds
// the system folders (with long paths for captions), the window grows rather than letting them meet.
TEST_F(WindowLayoutTest, TheDocumentsSwitchStaysClearOfTheExclusions)
{
    TForm1& window = m_session.start();
    const std::string usr = m_session.work().root() + "/usr-standing-in-for-the-system-folder";
    const std::string opt = m_session.work().root() + "/opt-standing-in-for-the-programs-folder";
    std::filesystem::create_directories(usr);
    std::filesystem::create_directories(opt);
    window.m_specialFolder = [&](int csidl) {
        return csidl == CSIDL_WINDOWS ? usr : csidl == CSIDL_PROGRAM_FILES ? opt : GetSpecialFolderPath(csidl);
    };
    EXPECT_TRUE(window.CB_Documents->isHidden());
    window.CB_FileCont_Search->setChecked(true);
    EXPECT_FALSE(window.CB_Documents->isHidden());
    window.SetBaseFolder(m_session.work().root());
    ASSERT_FALSE(window.CB_PrFiles->isHidden());
    for (const QSize size : { QSize(450, 300), QSize(798, 554), QSize(1400, 900) }) {
        SCOPED_TRACE(std::to_string(size.width()));
        window.resize(size);
        expectNothingCutOrTouching(window);
        EXPECT_GT(window.CB_Documents->x(), window.CB_PrFiles->x() + window.CB_PrFiles->width());
    }
    // Switched off, the text search hides it and the window may be as narrow as before.
    window.CB_FileCont_Search->setChecked(false);
    EXPECT_TRUE(window.CB_Documents->isHidden());
}

TEST_F(WindowLayoutTest, TheRequestBoxesTakeTheWidthAndTheRightButtonsKeepToTheRightEdge)
{
    TForm1& window = m_session.start();
    window.SetBaseFolder(m_session.work().root());
    window.CB_FileCont_Search->setChecked(true);
    for (const int width : { 720, 1000, 1400 }) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        const int gained = width - 798;
        EXPECT_EQ(window.ComboBox1->geometry(), QRect(84, 8, 476 + gained, 23));
        EXPECT_EQ(window.ComboBox2->geometry(), QRect(84, 70, 476 + gained, 23));
        EXPECT_EQ(window.ComboBox3->x() + window.ComboBox3->width(), 268 + gained);
        EXPECT_EQ(window.Button1->x(), 560 + gained);
        EXPECT_EQ(window.CB_Folders->x(), 736 + gained);
        EXPECT_EQ(window.BitBtn1->x(), 668 + gained);
        EXPECT_EQ(window.SpeedButton24->geometry(), QRect(741 + gained, 127, 50, 25));
        EXPECT_EQ(window.StatusBar1->panelWidth(0), 551 + gained);
        // The quick locations and the presets stay where they are.
        EXPECT_EQ(window.SpeedButton19->pos(), QPoint(84, 40));
        EXPECT_EQ(window.SpeedButton14->pos(), QPoint(84, 102));
    }
    // In 'Filter name' mode the mask box still ends where the base folder box ends.
    window.resize(1000, 600);
    window.SetBaseFolder(m_session.recentFolder());
    EXPECT_EQ(window.ComboBox2->x() + window.ComboBox2->width(), window.ComboBox1->x() + window.ComboBox1->width());
}

TEST_F(WindowLayoutTest, TheNormalPlaceAndSizeComeBackInTheNextRun)
{
    TForm1& first = m_session.start();
    first.setGeometry(QRect(40, 50, 1000, 700));
    const QRect normal = first.geometry();
    ASSERT_EQ(normal.size(), QSize(1000, 700));
    ASSERT_TRUE(m_session.close());
    const std::string file = m_session.settingsBytes();
    for (const std::string& key :
        { "WindowLeft=" + std::to_string(normal.x()), "WindowTop=" + std::to_string(normal.y()),
            std::string("WindowWidth=1000"), std::string("WindowHeight=700") })
        EXPECT_NE(file.find("\r\n" + key + "\r\n"), std::string::npos) << key;

    TForm1& second = m_session.start();
    EXPECT_EQ(second.geometry(), normal);

    // Closed maximized: the size it comes back to is the one kept, and the next run opens maximized.
    second.setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_session.close());
    EXPECT_NE(m_session.settingsBytes().find("\r\nWindowWidth=1000\r\n"), std::string::npos);
    EXPECT_NE(m_session.settingsBytes().find("\r\nWindowStateMaximized=1\r\n"), std::string::npos);
}

TEST_F(WindowLayoutTest, AKeptSizeBelowTheLeastOneGrowsAndAPlaceOnNoScreenIsNotTaken)
{
    m_session.putSettings(testing::IniText({ { "Form",
        { { "WindowLeft", "-90000" }, { "WindowTop", "-90000" }, { "WindowWidth", "100" },
            { "WindowHeight", "50" } } } }));
    TForm1& window = m_session.start();
    EXPECT_EQ(window.size(), window.minimumSize());
    EXPECT_GT(window.x(), -90000);
    m_session.close();
    // No number at all: the designed size.
    m_session.putSettings(testing::IniText({ { "Form", { { "WindowWidth", "wide" }, { "WindowHeight", "" } } } }));
    EXPECT_EQ(m_session.start().size(), QSize(798, 554));
}

TEST_F(WindowLayoutTest, AFirstStartWithoutARecentFolderStartsInTheHomeFolder)
{
    std::filesystem::remove_all(m_session.recentFolder());
    TForm1& window = m_session.start();
    EXPECT_EQ(window.ComboBox1->currentText(), qs(m_session.home().root()));
    EXPECT_TRUE(window.Label3->isHidden()) << "the home folder exists";
    m_session.close();
    // A Recent folder that is there is the first start's folder.
    std::filesystem::create_directories(m_session.recentFolder());
    std::filesystem::remove(m_session.settingsPath());
    EXPECT_EQ(m_session.start().ComboBox1->currentText(), qs(m_session.recentFolder()));
}

} // namespace
} // namespace kelvane
