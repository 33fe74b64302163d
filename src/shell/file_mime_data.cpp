#include "shell/file_mime_data.h"

#include <QMimeData>
#include <QString>

#include "shell/file_url.h"

namespace kelvane {

namespace {

QByteArray bytesOf(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

QByteArray FileUriBytes(const std::string& path)
{
    return QByteArrayLiteral("file://") + bytesOf(AbsolutePath(path)).toPercentEncoding("/");
}

QMimeData* NewFileListMimeData(const std::vector<std::string>& paths, FileListUse use)
{
    auto* data = new QMimeData;
    if (paths.empty())
        return data;
    QByteArray uriList;
    QByteArray plain;
    QByteArray gnome = QByteArrayLiteral("copy");
    for (const std::string& path : paths) {
        const QByteArray uri = FileUriBytes(path);
        uriList += uri + QByteArrayLiteral("\r\n");
        gnome += '\n' + uri;
        if (!plain.isEmpty())
            plain += '\n';
        plain += bytesOf(AbsolutePath(path));
    }
    // Set as bytes, not through setUrls and setText, which would go through QUrl and QString and lose the bytes of
    // a name that is not UTF-8.
    data->setData(QString::fromLatin1(kUriListType), uriList);
    data->setData(QString::fromLatin1(kPlainTextType), plain);
    data->setData(QString::fromLatin1(kGnomeCopiedFilesType), gnome);
    if (use == FileListUse::Clipboard)
        data->setData(QString::fromLatin1(kKdeCutSelectionType), QByteArrayLiteral("0"));
    return data;
}

QMimeData* NewPathListMimeData(const std::vector<std::string>& paths)
{
    QByteArray plain;
    for (const std::string& path : paths) {
        if (!plain.isEmpty())
            plain += '\n';
        plain += bytesOf(path);
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kPlainTextType), plain);
    return data;
}

} // namespace kelvane
