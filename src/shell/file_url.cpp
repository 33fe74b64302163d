#include "shell/file_url.h"

#include <cstdlib>
#include <memory>

#include <unistd.h>

#include <QByteArray>
#include <QUrl>

#include "base/path_text.h"

namespace kelvane {

namespace {

std::string workingFolder()
{
    // getcwd with a null buffer allocates one of the right size, whatever the length of the path.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? std::string(folder.get()) : std::string();
}

} // namespace

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    const std::string folder = workingFolder();
    return folder.empty() ? path : JoinPath(folder, path);
}

std::string ParentFolder(const std::string& path)
{
    std::string folder = WithoutTrailingSlash(AbsolutePath(path));
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    folder.resize(slash);
    return folder;
}

QUrl LocalFileUrl(const std::string& path)
{
    const std::string absolute = AbsolutePath(path);
    const QByteArray bytes(absolute.data(), static_cast<qsizetype>(absolute.size()));
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace kelvane
