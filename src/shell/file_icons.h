#pragma once

#include <string>
#include <string_view>

#include <QIcon>
#include <QMimeType>

namespace kelvane {

/// The small icon of a result row's file or folder, from what the row already knows, without a status call:
/// - a folder gets the icon of inode/directory;
/// - an ordinary file gets the icon of the MIME type its name gives (QMimeDatabase::MatchExtension); the file is
///   not opened;
/// - a ".lnk" or ".desktop" file (`ext` with its dot, letter case ignored) and an executable file get the MIME
///   type of their name and content (MimeTypeByContent, a link not followed).
/// The icon is the theme's icon for the type's icon name, else for its generic icon name, else the style's
/// standard folder or file icon, so an icon always shows (a null icon only without a QApplication). Icons are
/// cached by MIME type name, so 100,000 rows of a few types cost a few theme look-ups; a cached theme icon that a
/// new theme lacks is chosen again. GUI thread only.
QIcon SmallIconForEntry(const std::string& path, bool isFolder, std::string_view ext, bool executable);

/// The MIME type of the file `path` by its name and its first bytes. Only a regular file is opened (a link in the
/// last name is followed only with `followLink`), without waiting and checked once open; a FIFO, device, socket or
/// link, or a file that cannot be read, is typed by its name alone. Any thread.
QMimeType MimeTypeByContent(const std::string& path, bool followLink);

/// Puts the small icon of the file or folder `path` into `icon` (SmallIconForEntry, with what a status call of
/// the path says). A path that is neither an existing file nor an existing folder leaves `icon` as it was, and so
/// does any failure.
void LoadSmallFileIcon(QIcon& icon, const std::string& path);

/// Forgets the cached icons; the next look-ups ask the icon theme again (after the theme changed).
void ClearSmallIconCache();

} // namespace kelvane
