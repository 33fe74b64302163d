#include "shell/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "base/path_text.h"
#include "places/special_folders.h"
#include "shell/file_url.h"

namespace kelvane {

namespace {

/// Tries at most this many names in one trash folder before giving up.
constexpr unsigned kMaxTrashNames = 100000;

/// The home trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash; empty when there is no home folder either.
std::string homeTrashFolder()
{
    const std::string dataHome = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return dataHome.empty() || dataHome.front() != '/' ? std::string() : JoinPath(dataHome, "Trash");
}

/// The device of `path`, or of the nearest folder above it that exists (a trash not made yet lands there).
std::optional<dev_t> deviceOfNearest(std::string path)
{
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        if (path == "/")
            return std::nullopt;
        path = ParentFolder(path);
    }
}

/// Makes the folder `path` (mode 0700) unless it exists, and checks that it is one we may use: a folder, and when
/// `strict`, a real one (not a link) that belongs to the user.
bool ensureFolder(const std::string& path, bool strict)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if ((strict ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0)
        return false;
    return S_ISDIR(st.st_mode) && (!strict || st.st_uid == ::getuid());
}

/// ensureFolder for `path` and every missing folder above it (the home trash may be the first thing in a new
/// data folder).
bool ensureFolders(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path != "/" && errno == ENOENT && !ensureFolders(ParentFolder(path)))
        return false;
    return ensureFolder(path, false);
}

/// The top folder of the file system on `device` that holds the absolute, resolved `folder`: the highest folder
/// above it, itself included, still on that device.
std::string topDirectoryOf(const std::string& folder, dev_t device)
{
    std::string top = folder;
    while (top != "/") {
        const std::string parent = ParentFolder(top);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

/// The local time now as a trash record writes it: YYYY-MM-DDThh:mm:ss.
std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[32] = {};
    if (::localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    return text;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

/// Renames `from` to `to` unless something is at `to`; errno EEXIST when something is.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: look first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

/// Puts `entry` into the trash folder `trash` (with files/ and info/ in it), recording `originalPath`.
bool moveInto(const std::string& trash, const std::string& entry, std::string_view name,
    const std::string& originalPath, bool strict)
{
    const std::string files = JoinPath(trash, "files");
    const std::string info = JoinPath(trash, "info");
    if (!ensureFolder(files, strict) || !ensureFolder(info, strict))
        return false;
    const std::string date = deletionDate();
    if (date.empty())
        return false;
    const std::string record = "[Trash Info]\nPath=" + TrashInfoPath(originalPath) + "\nDeletionDate=" + date + "\n";

    for (unsigned number = 1; number <= kMaxTrashNames; ++number) {
        std::string trashName(name);
        if (number > 1)
            trashName += "." + std::to_string(number);
        const std::string infoPath = JoinPath(info, trashName + ".trashinfo");
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(fd, record);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.c_str());
            return false;
        }
        if (renameNoReplace(entry, JoinPath(files, trashName)))
            return true;
        const int error = errno;
        ::unlink(infoPath.c_str());
        // A name taken in files/ without its record: the next number.
        if (error != EEXIST && error != ENOTEMPTY)
            return false;
    }
    return false;
}

} // namespace

bool MoveToTrash(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QString decoded = QFile::decodeName(bytes);
    if (QFile::encodeName(decoded) != bytes)
        return MoveToTrashByBytes(path);
    // QFile takes the working folder for the trash, and reports success, when it cannot make the home trash: that
    // happens when the data folder does not exist yet. So the home trash is made first, and when it cannot be,
    // QFile is not asked.
    const QByteArray dataHome
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!dataHome.startsWith('/') || !ensureFolders(JoinPath(dataHome.toStdString(), "Trash")))
        return MoveToTrashByBytes(path);
    return QFile::moveToTrash(decoded);
}

bool MoveToTrashByBytes(const std::string& path)
{
    // The folder is resolved, the name is kept: a link named so goes itself.
    const std::string absolute = WithoutTrailingSlash(AbsolutePath(path));
    const std::size_t slash = absolute.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string name = absolute.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(slash == 0 ? "/" : absolute.substr(0, slash).c_str(), nullptr), &std::free);
    if (!resolved)
        return false;
    const std::string folder(resolved.get());
    const std::string entry = JoinPath(folder, name);

    struct stat entryStatus {};
    struct stat folderStatus {};
    if (::lstat(entry.c_str(), &entryStatus) != 0 || ::stat(folder.c_str(), &folderStatus) != 0)
        return false;

    const std::string homeTrash = homeTrashFolder();
    if (!homeTrash.empty()) {
        const std::optional<dev_t> homeDevice = deviceOfNearest(homeTrash);
        if (homeDevice && *homeDevice == entryStatus.st_dev)
            return ensureFolders(homeTrash) && moveInto(homeTrash, entry, name, entry, false);
    }

    // A mount point cannot leave its place.
    if (folderStatus.st_dev != entryStatus.st_dev)
        return false;
    const std::string top = topDirectoryOf(folder, entryStatus.st_dev);
    const std::optional<std::string> trash = TopDirectoryTrash(top);
    if (!trash)
        return false;
    const std::string relative = entry.substr(top == "/" ? 1 : top.size() + 1);
    return moveInto(*trash, entry, name, relative, true);
}

std::optional<std::string> TopDirectoryTrash(const std::string& topDirectory)
{
    const std::string uid = std::to_string(::getuid());
    const std::string shared = JoinPath(topDirectory, ".Trash");
    struct stat st {};
    // A shared trash counts only as a real folder with the sticky bit: anyone could have put a link there.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        const std::string own = JoinPath(shared, uid);
        if (ensureFolder(own, true))
            return own;
    }
    const std::string own = JoinPath(topDirectory, ".Trash-" + uid);
    if (ensureFolder(own, true))
        return own;
    return std::nullopt;
}

std::string TrashInfoPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (kept) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace kelvane
