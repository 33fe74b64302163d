#pragma once

#include <string>
#include <vector>

#include <QByteArray>

class QMimeData;

namespace kelvane {

/// The types file managers exchange files in, as they name them.
inline constexpr const char* kUriListType = "text/uri-list";
inline constexpr const char* kPlainTextType = "text/plain";
inline constexpr const char* kGnomeCopiedFilesType = "x-special/gnome-copied-files";
inline constexpr const char* kKdeCutSelectionType = "application/x-kde-cutselection";

/// The file:// URI of the local `path` (made absolute first) as bytes: every byte of the path other than letters,
/// digits, "-", ".", "_", "~" and "/" percent-encoded, so that a name that is not UTF-8 keeps its bytes.
QByteArray FileUriBytes(const std::string& path);

/// Whether the data is for a drag or for the clipboard, which says also whether the files are copied or cut.
enum class FileListUse { Drag, Clipboard };

/// New mime data (the caller owns it) for the files `paths`, as file managers drag and copy files:
/// "text/uri-list" (each URI followed by CR LF), "text/plain" (the absolute paths' bytes, separated by LF),
/// "x-special/gnome-copied-files" ("copy", then each URI after a LF) and, on the clipboard,
/// "application/x-kde-cutselection" "0" (copied, not cut). Empty `paths` give empty data.
QMimeData* NewFileListMimeData(const std::vector<std::string>& paths, FileListUse use);

/// New mime data (the caller owns it) with `paths` as text: their bytes, separated by LF, with nothing after the
/// last one.
QMimeData* NewPathListMimeData(const std::vector<std::string>& paths);

} // namespace kelvane
