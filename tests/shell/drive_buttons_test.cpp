/*
 * Drive buttons are built from hand-made mount lists and from the machine's real mounts, then
 * checked for place, look and the folder that a click reports. The fixture supplies the parent
 * widget and a list to which the click handlers append, so the order of clicks can be compared as
 * well as the folders. The application object has to exist before the fixture's widget is
 * constructed, which is why it is set up once for the suite.
 */
#include "shell/drive_buttons.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include "gui_app.h"

namespace kelvane {
namespace {

class DriveButtons : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    // Parent of the created buttons: it deletes them when the test ends, so the tests never delete
    // the returned pointers.
    QWidget owner;
    std::vector<std::string> clicked;
};

TEST_F(DriveButtons, OneFlatButtonPerDriveSideBySideWithCaptionTooltipAndGlyph)
{
    const std::vector<TMountedDrive> drives
        = { { "/", TDriveKind::dkSystem }, { "/home", TDriveKind::dkFixed }, { "/mnt/my disk", TDriveKind::dkNetwork },
              { "/media/cd", TDriveKind::dkCD }, { "/run/media/u/stick", TDriveKind::dkRemovable } };
    const std::vector<QToolButton*> buttons = CreateDriveButtonsFor(
        drives, &owner, 10, 20, [this](const std::string& folder) { clicked.push_back(folder); }, 40, 22);

    const char* captions[] = { "/", "home", "my disk", "cd", "stick" };
    ASSERT_EQ(buttons.size(), drives.size());
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        SCOPED_TRACE(n);
        const QToolButton* button = buttons[n];
        EXPECT_EQ(button->parentWidget(), &owner);
        // Each step is the width of 40 plus a gap of one pixel, so the five buttons start at x =
        // 10, 51, 92, 133 and 174.
        EXPECT_EQ(button->geometry(), QRect(10 + static_cast<int>(n) * 41, 20, 40, 22));
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->text().toStdString(), captions[n]);
        EXPECT_EQ(button->toolTip().toStdString(), drives[n].mountPoint);
        EXPECT_FALSE(button->icon().isNull());
    }
    // Counting the owner's children catches a button that was created but not returned.
    EXPECT_EQ(owner.findChildren<QToolButton*>().size(), 5);

    for (QToolButton* button : buttons)
        button->click();
    // The handler gets the mount point with one closing slash; the root already ends in one and
    // stays "/".
    EXPECT_EQ(
        clicked, (std::vector<std::string> { "/", "/home/", "/mnt/my disk/", "/media/cd/", "/run/media/u/stick/" }));
}

TEST_F(DriveButtons, TheHandlerGetsTheMountPointsOwnBytes)
{
    // The byte FF is never valid in UTF-8, so a path rebuilt from the displayed text could differ
    // from the real one.
    const std::vector<QToolButton*> buttons = CreateDriveButtonsFor(
        { { "/mnt/raw\xFF", TDriveKind::dkFixed } }, &owner, 0, 0,
        [this](const std::string& folder) { clicked.push_back(folder); }, 30, 20);
    ASSERT_EQ(buttons.size(), 1u);
    buttons[0]->click();
    EXPECT_EQ(clicked, std::vector<std::string> { "/mnt/raw\xFF/" });
    // The caption shows what can be shown.
    EXPECT_EQ(buttons[0]->text(), QFile::decodeName(QByteArray("raw\xFF")));
}

TEST_F(DriveButtons, EveryKindHasAGlyph)
{
    // The kinds are listed by hand, so a new one is covered only once it is added here.
    for (const TDriveKind kind : { TDriveKind::dkFixed, TDriveKind::dkCD, TDriveKind::dkNetwork,
             TDriveKind::dkRemovable, TDriveKind::dkSystem }) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_FALSE(DriveKindIcon(kind).isNull());
    }
}

TEST_F(DriveButtons, CaptionsAndBaseFolders)
{
    // The last row already ends in a slash: the caption must not become empty, nor the slash
    // double.
    const struct {
        const char* mountPoint;
        const char* caption;
        const char* baseFolder;
    } cases[] = {
        { "/", "/", "/" },
        { "/home", "home", "/home/" },
        { "/mnt/a b", "a b", "/mnt/a b/" },
        { "/srv/data/", "data", "/srv/data/" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveCaption(c.mountPoint), c.caption) << c.mountPoint;
        EXPECT_EQ(DriveBaseFolder(c.mountPoint), c.baseFolder) << c.mountPoint;
    }
}

TEST_F(DriveButtons, TheMountedFileSystemsEachGetAButton)
{
    // The expected list comes from the running machine and may be empty. Comparing by index needs
    // the mounts to stay the same between the two calls.
    const std::vector<TMountedDrive> drives = MountedDrives();
    const std::vector<QToolButton*> buttons = CreateDriveButtons(&owner, 0, 0, {}, 30, 20);
    ASSERT_EQ(buttons.size(), drives.size());
    for (std::size_t n = 0; n < buttons.size(); ++n)
        EXPECT_EQ(buttons[n]->toolTip(), QFile::decodeName(QByteArray::fromStdString(drives[n].mountPoint)));
    // A button without a handler does nothing when clicked.
    if (!buttons.empty())
        buttons[0]->click();
}

} // namespace
} // namespace kelvane
