#include "shell/file_icons.h"

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStyle>

#include "places/small_file.h"

namespace kelvane {

namespace {

// As much of a file's start as the MIME database looks at.
constexpr std::size_t kMimeSniffBytes = 16384;

QHash<QString, QIcon>& iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerCase[i])
            return false;
    }
    return true;
}

QString decodedName(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return decodedName(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
}

QMimeType mimeTypeOf(const std::string& path, bool isFolder, std::string_view ext, bool executable)
{
    const QMimeDatabase database;
    if (isFolder)
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    // Shortcuts and programs are told apart by what they hold; for every other file the name is enough, and
    // a row's icon never costs a read of its file.
    if (executable || equalsIgnoringCase(ext, ".lnk") || equalsIgnoringCase(ext, ".desktop"))
        return MimeTypeByContent(path, false);
    return database.mimeTypeForFile(fileNameOf(path), QMimeDatabase::MatchExtension);
}

QIcon styleIcon(bool isFolder)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    return QApplication::style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

QIcon iconOf(const QMimeType& mime, bool isFolder)
{
    const QString key = mime.isValid() ? mime.name() : QString();
    QHash<QString, QIcon>& cache = iconCache();
    // A theme icon follows the theme; one that the current theme no longer has is chosen again.
    if (const auto cached = cache.constFind(key); cached != cache.constEnd() && !cached->isNull())
        return *cached;

    QIcon icon;
    if (mime.isValid()) {
        icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull())
        icon = styleIcon(isFolder);
    // Without a QApplication there is nothing to fall back on yet; such an answer is not kept.
    if (!icon.isNull())
        cache.insert(key, icon);
    return icon;
}

} // namespace

QMimeType MimeTypeByContent(const std::string& path, bool followLink)
{
    const QMimeDatabase database;
    const QString name = fileNameOf(path);
    // The database's own look at a path opens it as it stands, FIFO or device; its start is read here instead.
    const std::optional<std::string> start = ReadFileStart(AT_FDCWD, path.c_str(), followLink, kMimeSniffBytes);
    if (!start)
        return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return database.mimeTypeForFileNameAndData(name, QByteArray(start->data(), static_cast<qsizetype>(start->size())));
}

QIcon SmallIconForEntry(const std::string& path, bool isFolder, std::string_view ext, bool executable)
{
    return iconOf(mimeTypeOf(path, isFolder, ext, executable), isFolder);
}

void LoadSmallFileIcon(QIcon& icon, const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return;
    try {
        const bool isFolder = S_ISDIR(st.st_mode);
        const bool executable = S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        const std::size_t slash = path.rfind('/');
        const std::size_t dot = path.rfind('.');
        const std::string_view ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
            ? std::string_view(path).substr(dot)
            : std::string_view();
        QIcon found = SmallIconForEntry(path, isFolder, ext, executable);
        if (!found.isNull())
            icon = found;
    } catch (...) {
        // Errors are swallowed: the icon keeps its previous image.
    }
}

void ClearSmallIconCache() { iconCache().clear(); }

} // namespace kelvane
