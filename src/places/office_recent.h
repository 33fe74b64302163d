#pragma once

#include <string>

namespace kelvane {

/// The folder in which Microsoft Office keeps its recent-document shortcuts: of the folders directly inside
/// GetSpecialFolderPath(CSIDL_APPDATA) + "/Microsoft/Office", taken in the order the file system lists them, the
/// last one that directly holds a file whose name matches "*.lnk" (letter case ignored). The path has no
/// trailing "/". Empty when none does, when that root is missing, or when there is no AppData folder.
std::string FindOfficeRecentFolder();

} // namespace kelvane
