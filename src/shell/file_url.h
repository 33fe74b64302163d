#pragma once

#include <string>

class QUrl;

namespace kelvane {

/// `path` made absolute against the working folder when it is relative; otherwise unchanged.
std::string AbsolutePath(const std::string& path);

/// The folder that holds `path` (trailing "/" ignored), made absolute; "/" for "/" itself.
std::string ParentFolder(const std::string& path);

/// The file:// URL of the local `path` (made absolute first), built from its bytes: every byte other than
/// letters, digits, "-", ".", "_", "~" and "/" is percent-encoded. A name that is not UTF-8 thus survives, where
/// QUrl::fromLocalFile would have replaced its bytes; for a UTF-8 name the URL equals QUrl::fromLocalFile's.
QUrl LocalFileUrl(const std::string& path);

} // namespace kelvane
