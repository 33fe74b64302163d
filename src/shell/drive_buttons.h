#pragma once

#include <functional>
#include <string>
#include <vector>

#include "places/mount_table.h"

class QIcon;
class QToolButton;
class QWidget;

namespace kelvane {

/// The glyph of a drive kind: the theme's drive-harddisk, media-optical, network-server (or folder-remote),
/// drive-removable-media and drive-harddisk-system (or computer) icons, else the style's drive icons.
QIcon DriveKindIcon(TDriveKind kind);

/// A drive button's caption: "/" for the root, else the last name of `mountPoint`.
std::string DriveCaption(const std::string& mountPoint);

/// The base folder a drive button sets: `mountPoint` with a trailing "/" ("/" for the root).
std::string DriveBaseFolder(const std::string& mountPoint);

/// Makes one flat tool button on `owner` per drive of `drives`, in that order: button n stands at
/// (left + n * (buttonWidth + 1), top) with the given size, shows the drive's caption and glyph, has the whole
/// mount point as its tooltip, and on a click calls `onClick` with DriveBaseFolder of its mount point. The
/// buttons belong to `owner` and are made once: drives mounted later get none. Returns them in order.
std::vector<QToolButton*> CreateDriveButtonsFor(const std::vector<TMountedDrive>& drives, QWidget* owner, int left,
    int top, const std::function<void(const std::string& mountPoint)>& onClick, int buttonWidth, int buttonHeight);

/// CreateDriveButtonsFor over the file systems mounted now (MountedDrives).
std::vector<QToolButton*> CreateDriveButtons(QWidget* owner, int left, int top,
    std::function<void(const std::string& mountPoint)> onClick, int buttonWidth, int buttonHeight);

} // namespace kelvane
