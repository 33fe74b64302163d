#include "shell/drive_buttons.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStyle>
#include <QToolButton>

#include "base/path_text.h"

namespace kelvane {

namespace {

// The order of the names is the order of preference; the result is a null icon when the theme has
// none of them, which DriveKindIcon tests for.
QIcon themeIcon(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull())
            return icon;
    }
    return {};
}

// For display only: decoding bytes that are not valid in the file name encoding may not be
// reversible.
QString decodedName(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QStyle::StandardPixmap standardIconOf(TDriveKind kind)
{
    switch (kind) {
    case TDriveKind::dkCD:
        return QStyle::SP_DriveCDIcon;
    case TDriveKind::dkNetwork:
        return QStyle::SP_DriveNetIcon;
    case TDriveKind::dkRemovable:
        return QStyle::SP_DriveFDIcon;
    case TDriveKind::dkSystem:
        return QStyle::SP_ComputerIcon;
    case TDriveKind::dkFixed:
        break;
    }
    return QStyle::SP_DriveHDIcon;
}

} // namespace

QIcon DriveKindIcon(TDriveKind kind)
{
    QIcon icon;
    switch (kind) {
    case TDriveKind::dkFixed:
        icon = themeIcon({ "drive-harddisk" });
        break;
    case TDriveKind::dkCD:
        icon = themeIcon({ "media-optical" });
        break;
    case TDriveKind::dkNetwork:
        icon = themeIcon({ "network-server", "folder-remote" });
        break;
    case TDriveKind::dkRemovable:
        icon = themeIcon({ "drive-removable-media" });
        break;
    case TDriveKind::dkSystem:
        icon = themeIcon({ "drive-harddisk-system", "computer" });
        break;
    }
    // Widget styles need a QApplication; under another application type, or with no instance, the
    // icon stays null.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(standardIconOf(kind));
    return icon;
}

std::string DriveCaption(const std::string& mountPoint)
{
    const std::string point = WithoutTrailingSlash(mountPoint);
    if (point == "/")
        return point;
    const std::size_t slash = point.rfind('/');
    return slash == std::string::npos ? point : point.substr(slash + 1);
}

std::string DriveBaseFolder(const std::string& mountPoint) { return WithTrailingSlash(mountPoint); }

std::vector<QToolButton*> CreateDriveButtonsFor(const std::vector<TMountedDrive>& drives, QWidget* owner, int left,
    int top, const std::function<void(const std::string& mountPoint)>& onClick, int buttonWidth, int buttonHeight)
{
    std::vector<QToolButton*> buttons;
    buttons.reserve(drives.size());
    for (const TMountedDrive& drive : drives) {
        // Counts the buttons made so far: with left 10 and width 50, the third button (n = 2)
        // stands at 10 + 2 * 51 = 112, one pixel after its neighbour.
        const int n = static_cast<int>(buttons.size());
        // The owner, as parent, deletes the button, so the returned pointers must not be used
        // after the owner is gone.
        auto* button = new QToolButton(owner);
        button->setGeometry(left + n * (buttonWidth + 1), top, buttonWidth, buttonHeight);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(DriveKindIcon(drive.kind));
        button->setText(decodedName(DriveCaption(drive.mountPoint)));
        button->setToolTip(decodedName(drive.mountPoint));
        // The mount point's own bytes go to the handler, not the caption's text: a name that is not UTF-8 still
        // names the folder.
        const std::string baseFolder = DriveBaseFolder(drive.mountPoint);
        // Captures copies, because the onClick reference and the local baseFolder may be gone by
        // the time of a click. The button as context ends the connection with it.
        QObject::connect(button, &QToolButton::clicked, button, [onClick, baseFolder] {
            // Calling an empty std::function would throw, so without a handler a click does
            // nothing.
            if (onClick)
                onClick(baseFolder);
        });
        buttons.push_back(button);
    }
    return buttons;
}

std::vector<QToolButton*> CreateDriveButtons(QWidget* owner, int left, int top,
    std::function<void(const std::string& mountPoint)> onClick, int buttonWidth, int buttonHeight)
{
    return CreateDriveButtonsFor(MountedDrives(), owner, left, top, onClick, buttonWidth, buttonHeight);
}

} // namespace kelvane
