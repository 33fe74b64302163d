// The About window as the About button shows it, and the product's pages that the windows open.

#include "ui/about_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ui/filter_window.h"
#include "ui/options_window.h"
#include "ui/product_pages.h"
#include "window_session.h"

namespace kelvane {
namespace {

// Starts a whole window session for each test and records the addresses the About window asks to
// open, so that no browser starts. The base class needs its leading "::" because kelvane::testing
// would otherwise be found before the test library's namespace.
class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        about().m_openUrl = [this](const QUrl& address) { opened << address; };
    }

    TForm2& about() { return m_session.about(); }
    // Goes through the main window's button instead of calling show(), because the font test
    // depends on what that click applies.
    void showAbout() { m_session.window().SpeedButton27->click(); }

    testing::WindowSession m_session;
    QList<QUrl> opened;
};

TEST_F(AboutWindowTest, ShowsTheNameVersionNoticeAndHomePage)
{
    showAbout();
    ASSERT_TRUE(about().isVisible());
    EXPECT_EQ(about().windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about().size(), QSize(306, 226));
    EXPECT_EQ(about().minimumSize(), about().maximumSize()) << "a fixed border";
    EXPECT_EQ(about().Label1->text(), QStringLiteral("Kelvane"));
    EXPECT_TRUE(about().Label1->font().bold());
    EXPECT_EQ(about().Label2->text(), QStringLiteral("version 1.1.0"));
    EXPECT_TRUE(about().Label3->text().contains(QStringLiteral("2013")));
    // The page's path depends on where the program lives: shown whole, or cut in its middle with the whole
    // path in the tooltip.
    const QString address = WebSiteAddress().toLocalFile();
    // An empty tooltip tells that the address fitted. Otherwise the expected text is worked out
    // with the label's own font, cut in the middle to the label's width less 2 pixels.
    if (about().Label6->toolTip().isEmpty()) {
        EXPECT_EQ(about().Label6->text(), address);
    } else {
        EXPECT_EQ(about().Label6->toolTip(), address);
        EXPECT_EQ(about().Label6->text(),
            about().Label6->fontMetrics().elidedText(address, Qt::ElideMiddle, about().Label6->width() - 2));
        // U+2026 is the ellipsis that the cut leaves in the text.
        EXPECT_TRUE(about().Label6->text().contains(QChar(0x2026)));
    }
    EXPECT_EQ(about().Label6->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about().Label6->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_FALSE(about().Image1->pixmap().isNull());
    EXPECT_FALSE(about().windowIcon().isNull());
    EXPECT_EQ(about().Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(about().Button1->geometry(), QRect(224, 194, 75, 25));
    // No text is cut: every label is as wide as its text needs.
    for (const QLabel* label : { about().Label1, about().Label2, about().Label3, about().Label6 }) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->objectName().toStdString();
        EXPECT_LE(label->x() + label->width(), about().width());
    }
}

TEST_F(AboutWindowTest, TheLinkUnderlinesUnderTheMouseAndOpensTheHomePage)
{
    showAbout();
    QLabel* link = about().Label6;
    EXPECT_FALSE(link->font().underline());
    // The enter and leave events are sent directly, so the result doesn't depend on where the real
    // mouse pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());

    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], WebSiteAddress());
    // The right button must not open anything, so the count stays at the one address from the left
    // click.
    QTest::mouseClick(link, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AboutWindowTest, OkHidesItAndAReopenShowsTheSameTexts)
{
    showAbout();
    // The texts are kept from the first show and compared after two ways of hiding, the OK button
    // and closing the window, to catch a text that is built up or cut again on each show.
    const QStringList before { about().Label1->text(), about().Label2->text(), about().Label3->text(),
        about().Label6->text() };
    about().Button1->click();
    EXPECT_FALSE(about().isVisible());
    showAbout();
    about().close();
    EXPECT_FALSE(about().isVisible());
    showAbout();
    EXPECT_EQ((QStringList { about().Label1->text(), about().Label2->text(), about().Label3->text(),
                  about().Label6->text() }),
        before);
}

TEST_F(AboutWindowTest, TheAboutButtonAppliesTheOptionsFontChoice)
{
    const std::vector<const QWidget*> controls { about().Label1, about().Label2, about().Label6, about().Button1 };
    std::vector<QFont> startFonts;
    for (const QWidget* control : controls)
        startFonts.push_back(control->font());
    for (const bool arial : { true, false }) {
        SCOPED_TRACE(arial ? "Arial" : "the default face");
        m_session.options().CB_FontArial->setChecked(arial);
        showAbout();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const QWidget* control = controls[i];
            SCOPED_TRACE(control->objectName().toStdString());
            // Switched off, the choice gives back the fonts of the start.
            if (arial) {
                EXPECT_EQ(control->font().pointSize(), 9);
                EXPECT_EQ(control->font().family(), QStringLiteral("Arial"));
            } else {
                EXPECT_EQ(control->font(), startFonts[i]);
            }
        }
        // The name stays bold.
        EXPECT_TRUE(about().Label1->font().bold());
        about().hide();
    }
}

// Checks first that both addresses are existing local files, then that the windows open exactly
// these addresses and no others.
TEST(ProductPages, EveryAddressTheWindowsOpenIsAPageThatExists)
{
    for (const QUrl& address : { WebSiteAddress(), DescriptionAddress() }) {
        SCOPED_TRACE(address.toString().toStdString());
        ASSERT_TRUE(address.isLocalFile());
        EXPECT_TRUE(QFileInfo(address.toLocalFile()).isFile());
    }

    testing::WindowSession session;
    TForm1& window = session.start();
    // The handler is called directly with a point near the right end of the status bar. The
    // address it opens is collected by the session itself, unlike those of the two windows below,
    // which have their own m_openUrl.
    window.StatusBar1Click(QPoint(780, 5));
    TForm6& options = session.options();
    QList<QUrl> opened;
    options.m_openUrl = [&](const QUrl& address) { opened << address; };
    options.BitBtn15->click();
    TForm5& filter = session.filter();
    filter.m_openUrl = [&](const QUrl& address) { opened << address; };
    filter.BitBtn15->click();
    EXPECT_EQ(session.opened, QList<QUrl> { WebSiteAddress() });
    // One description address comes from the Options window's button and one from the Filter
    // window's, both recorded in the same list.
    EXPECT_EQ(opened, (QList<QUrl> { DescriptionAddress(), DescriptionAddress() }));
}

} // namespace
} // namespace kelvane
