#include "settings/ini_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <ctime>
#include <memory>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/trim_text.h"
#include "base/unique_fd.h"

namespace kelvane {

namespace {

enum class ReadOutcome { Missing, Read, Failed };

// Opens the settings file for reading and looks at it: Read with `file` open on a regular file described by `st`.
ReadOutcome openForReading(const std::string& path, UniqueFd& file, struct stat& st)
{
    // O_NONBLOCK: a FIFO in the file's place must not block the open; it is refused just below. The path has had
    // its links followed already (settingsFilePath): one that is a link now is refused.
    file = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!file.valid())
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadOutcome::Failed;
    return ReadOutcome::Read;
}

ReadOutcome readOpened(const UniqueFd& file, const struct stat& st, std::string& bytes)
{
    // Read straight into the string: the file's size is known, and it may still change while it is read. Once
    // the size is reached, a small read tells the end from a file that has grown.
    std::size_t size = 0;
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    for (;;) {
        char probe[4096];
        const bool full = size == bytes.size();
        char* into = full ? probe : bytes.data() + size;
        const ssize_t got = ::read(file.get(), into, full ? sizeof probe : bytes.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadOutcome::Failed;
        if (got == 0)
            break;
        if (full) {
            bytes.append(probe, static_cast<std::size_t>(got));
            bytes.resize(bytes.capacity());
        }
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return ReadOutcome::Read;
}

ReadOutcome readWholeFile(const std::string& path, std::string& bytes)
{
    UniqueFd file;
    struct stat st { };
    const ReadOutcome opened = openForReading(path, file, st);
    return opened == ReadOutcome::Read ? readOpened(file, st, bytes) : opened;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim)
        && sameTime(a.st_ctim, b.st_ctim);
}

// The parsed content of the last settings file read in this thread, with the file's identity, size and times
// when it was read. Per thread: the content's lookups fill in indexes as they go, so it is not shared between
// threads.
struct ReadCache {
    struct stat state { };
    std::shared_ptr<const TIniContent> content;
};

ReadCache& readCache()
{
    thread_local ReadCache cache;
    return cache;
}

// File times tick coarsely: a file changed within the last seconds may be changed again in place, to the same
// size, without its times moving. Its content is not kept; a file left alone for longer shows any change.
bool changedLongAgo(const struct stat& st)
{
    const time_t now = ::time(nullptr);
    return now - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) >= 2;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The folder part of `path` with its slash ("" for a bare name), and the name after it.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return { std::string(), path };
    return { path.substr(0, slash + 1), path.substr(slash + 1) };
}

// The file the settings file's path stands for: the path itself, or the file its symbolic links lead to. A link is
// followed only when the user owns it (or root, who can write the user's files anyway), in every folder, as the
// kernel's protected_symlinks does in world-writable sticky ones; a link someone else put in a shared working
// folder would else make the user write settings into a file of the user's own that it points to. Nothing when
// such a link is met or the links go round.
std::optional<std::string> settingsFilePath(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st { };
        // What cannot be looked at is left to the open, which tells the missing file from the others.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            errno = EACCES;
            return std::nullopt;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        current = target.front() == '/' ? target : splitPath(current).first + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

// Removes the temporary files that rewrites of `target` by processes now gone left behind (killed during a save):
// names of the form target + ".tmp" + PID + "-" + number whose PID is no running process, regular files of the
// user's. Those of running processes may be in the middle of a save and stay.
void removeStaleTemporaries(const std::string& target)
{
    const auto [folder, name] = splitPath(target);
    const std::string prefix = name + ".tmp";
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName(entry->d_name);
        if (!entryName.starts_with(prefix))
            continue;
        const std::string_view rest = entryName.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        const auto isNumber = [](std::string_view digits) {
            return !digits.empty()
                && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (dash == std::string_view::npos || !isNumber(rest.substr(0, dash)) || !isNumber(rest.substr(dash + 1)))
            continue;
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
        if (error != std::errc {} || end != rest.data() + dash || pid <= 0 || pid == self)
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// A new file next to `target` (same folder, so that the rename stays on one file system), created with the
// usual mode so that the process's umask applies to a settings file made by the first write.
UniqueFd createTemporaryNextTo(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.valid() || errno != EEXIST)
            return file;
    }
    return UniqueFd();
}

} // namespace

// ---- TIniFile ----

TIniFile::TIniFile(std::string path)
    : m_path(std::move(path))
{
}

TIniContent TIniFile::Load() const
{
    std::optional<TIniContent> content = TryLoad();
    return content ? std::move(*content) : TIniContent {};
}

std::optional<TIniContent> TIniFile::TryLoad() const
{
    try {
        const std::optional<std::string> path = settingsFilePath(m_path);
        if (!path)
            return std::nullopt;
        std::string bytes;
        switch (readWholeFile(*path, bytes)) {
        case ReadOutcome::Missing:
            return TIniContent {};
        case ReadOutcome::Read:
            return TIniContent::Parse(std::move(bytes));
        case ReadOutcome::Failed:
            break;
        }
    } catch (const std::bad_alloc&) {
        // A file too large to hold counts as one that cannot be read: defaults, and it is never rewritten.
    }
    return std::nullopt;
}

std::shared_ptr<const TIniContent> TIniFile::Read() const
{
    ReadCache& cache = readCache();
    try {
        const std::optional<std::string> path = settingsFilePath(m_path);
        UniqueFd file;
        struct stat st { };
        if (!path || openForReading(*path, file, st) != ReadOutcome::Read)
            return std::make_shared<const TIniContent>();
        if (cache.content && sameFileState(cache.state, st))
            return cache.content;
        cache.content.reset();
        std::string bytes;
        if (readOpened(file, st, bytes) != ReadOutcome::Read)
            return std::make_shared<const TIniContent>();
        auto content = std::make_shared<const TIniContent>(TIniContent::Parse(std::move(bytes)));
        // Kept only when the file did not change while it was read.
        struct stat after { };
        if (changedLongAgo(st) && ::fstat(file.get(), &after) == 0 && sameFileState(st, after)) {
            cache.state = st;
            cache.content = content;
        }
        return content;
    } catch (const std::bad_alloc&) {
        cache.content.reset();
    }
    return std::make_shared<const TIniContent>();
}

bool TIniFile::Store(const TIniContent& content) const
{
    // The content kept from a read is let go: the file is about to change, and it may be large.
    readCache().content.reset();
    // A link stays a link, and the file it leads to gets the new content.
    const std::optional<std::string> path = settingsFilePath(m_path);
    if (!path)
        return false;
    const std::string& target = *path;
    struct stat st { };
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // The rename only needs a writable folder; a file its owner made read-only must stay as it is. A file that
    // cannot be read is kept too: whatever it holds never made it into `content`.
    if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), R_OK | W_OK) != 0))
        return false;

    removeStaleTemporaries(target);
    std::string temporary;
    UniqueFd file = createTemporaryNextTo(target, temporary);
    if (!file.valid())
        return false;
    bool ok = false;
    try {
        ok = writeAll(file.get(), content.Serialize());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && exists)
        ok = ::fchmod(file.get(), st.st_mode & 07777) == 0;
    // Flushed before the rename, so that a crash leaves either the old file or the whole new one.
    ok = ok && ::fsync(file.get()) == 0;
    // Closed by hand: a write error can show up only here, and then the old file must stay.
    ok = (::close(file.release()) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

bool TIniFile::Update(const std::function<void(TIniContent&)>& change) const
{
    std::optional<TIniContent> content = TryLoad();
    if (!content)
        return false;
    change(*content);
    return Store(*content);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> value = Read()->Value(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long defaultValue) const
{
    const std::optional<std::string> value = Read()->Value(section, key);
    if (!value)
        return defaultValue;
    return ParseIniInteger(*value).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const
{
    if (section.empty() || key.empty())
        return true;
    return Update([&](TIniContent& content) { content.SetValue(section, key, value); });
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) const
{
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) const
{
    return WriteInteger(section, key, value ? 1 : 0);
}

bool TIniFile::EraseSection(std::string_view section) const
{
    return Update([section](TIniContent& content) { content.EraseSection(section); });
}

bool TIniFile::WriteStrings(
    std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) const
{
    return Update([&](TIniContent& content) {
        for (const auto& [key, value] : values) {
            // What the file would be read back as before each single write.
            content.Settle();
            content.SetValue(section, key, value);
        }
    });
}

// ---- free functions ----

std::string TrimIni(std::string_view text) { return std::string(TrimBlanksAndControls(text)); }

std::string_view TrimIniView(std::string_view text) { return TrimBlanksAndControls(text); }

std::optional<long long> ParseIniInteger(std::string_view text)
{
    const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = hasSign ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars knows "-" but not "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    long long value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc {} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

} // namespace kelvane
