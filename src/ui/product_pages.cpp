#include "ui/product_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

const char* const kHomePage = "index.html";
const char* const kDescriptionPage = "description.html";

} // namespace

QString ProductPagesFolder()
{
    // An installed program finds its pages under its prefix; a program run from its build folder, in the sources.
    if (QCoreApplication::instance()) {
        const QString installed
            = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/doc/kelvane"));
        if (QFileInfo::exists(installed + QLatin1Char('/') + QLatin1String(kHomePage)))
            return QDir::cleanPath(installed);
    }
    return QString::fromUtf8(KELVANE_SOURCE_PAGES);
}

QUrl WebSiteAddress()
{
    return QUrl::fromLocalFile(ProductPagesFolder() + QLatin1Char('/') + QLatin1String(kHomePage));
}

QUrl DescriptionAddress()
{
    return QUrl::fromLocalFile(ProductPagesFolder() + QLatin1Char('/') + QLatin1String(kDescriptionPage));
}

} // namespace kelvane
