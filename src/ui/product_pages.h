#pragma once

#include <QString>
#include <QUrl>

namespace kelvane {

/// The product's home page: the page shipped with it (docs/index.html), where it is installed
/// (<prefix>/share/doc/kelvane beside the program's <prefix>/bin) or else in the source tree it was built from.
QUrl WebSiteAddress();

/// The product's short description, shipped beside the home page (docs/description.html).
QUrl DescriptionAddress();

/// The folder that holds the shipped pages, found as WebSiteAddress says; the source tree's when neither exists.
QString ProductPagesFolder();

} // namespace kelvane
