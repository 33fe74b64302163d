#include "settings/ini_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace kelvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimView(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string_view unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Values can be user input (a history entry). The reader splits lines at CR and at LF, so either of them in a
// written value would let the rest of the value become a key or a section header of its own. Each one is written
// as a blank instead; nothing else about the text changes.
std::string singleLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

enum class ReadOutcome { Missing, Read, Failed };

ReadOutcome readWholeFile(const std::string& path, std::string& bytes)
{
    // O_NONBLOCK: a FIFO in the file's place must not block the open; it is refused just below.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadOutcome::Failed;
    bytes.clear();
    if (st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadOutcome::Failed;
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return ReadOutcome::Read;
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

// The file a rewrite replaces: a symbolic link stays a link, and the file it points to gets the new content.
std::string replacedPath(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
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

// ---- TIniContent ----

namespace {

// Calls visit(line, lineStart, nextLineStart) for each line of text[begin, end) that is not empty once trimmed,
// until visit returns false. Lines end at CR or LF; a CR LF pair leaves an empty line between its two characters,
// which is skipped like any empty line.
template <typename Visit> void forEachLine(std::string_view text, std::size_t begin, std::size_t end, Visit visit)
{
    text = text.substr(0, end);
    std::size_t pos = begin;
    while (pos < end) {
        std::size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos)
            stop = end;
        const std::string_view line = trimView(text.substr(pos, stop - pos));
        const std::size_t start = pos;
        pos = std::min(stop + 1, end);
        if (!line.empty() && !visit(line, start, pos))
            return;
    }
}

struct EntryView {
    std::string_view key;
    std::string_view value;
    bool comment = false;
};

// A line inside a section: a comment, a key line split at its first "=", or (without "=") a value with no key.
EntryView bodyEntry(std::string_view line)
{
    if (line.front() == ';')
        return EntryView { {}, line, true };
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return EntryView { {}, line, false };
    return EntryView { trimView(line.substr(0, equals)), trimView(line.substr(equals + 1)), false };
}

// The entries of a section, whether it still points into the parsed bytes or holds entries of its own; visit
// returns false to stop. (A template so that it can take the content's private section type.)
template <typename SectionType, typename Visit>
void forEachEntry(const SectionType& section, std::string_view text, Visit visit)
{
    if (section.raw) {
        forEachLine(text, section.bodyBegin, section.bodyEnd,
            [&visit](std::string_view line, std::size_t, std::size_t) { return visit(bodyEntry(line)); });
        return;
    }
    for (const auto& entry : section.entries) {
        if (!visit(EntryView { entry.key, entry.value, entry.comment }))
            return;
    }
}

} // namespace

TIniContent TIniContent::Parse(std::string_view bytes) { return parseOwned(std::string(bytes)); }

TIniContent TIniContent::parseOwned(std::string bytes)
{
    TIniContent content;
    content.m_text = std::move(bytes);
    const std::string_view text = content.m_text;
    bool inSection = false;
    // Only the section structure is found here; the lines of each section stay in m_text until needed.
    forEachLine(text, 0, text.size(), [&](std::string_view line, std::size_t start, std::size_t next) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (inSection)
                content.m_sections.back().bodyEnd = start;
            Section section;
            section.name = std::string(line.substr(1, line.size() - 2));
            section.raw = true;
            section.bodyBegin = next;
            section.bodyEnd = text.size();
            content.m_sections.push_back(std::move(section));
            inSection = true;
        } else if (!inSection && line.front() == ';') {
            content.m_sections.push_back(Section { std::string(line), true, {} });
        }
        // Any other line before the first section is a key line without a section: dropped.
        return true;
    });
    return content;
}

void TIniContent::makeEntries(Section& section) const
{
    if (!section.raw)
        return;
    forEachEntry(section, m_text, [&section](const EntryView& entry) {
        section.entries.push_back(Entry { std::string(entry.key), std::string(entry.value), entry.comment });
        return true;
    });
    section.raw = false;
}

std::string TIniContent::Serialize() const
{
    std::string text;
    // Most of a rewritten file is the text it was parsed from.
    text.reserve(m_text.size() + 256);
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& section = m_sections[i];
        if (section.commentOnly) {
            text += section.name;
            text += kLineEnd;
            continue;
        }
        text += '[';
        text += section.name;
        text += ']';
        text += kLineEnd;
        forEachEntry(section, m_text, [&text](const EntryView& entry) {
            if (!entry.comment) {
                text += entry.key;
                text += '=';
            }
            text += entry.value;
            text += kLineEnd;
            return true;
        });
        if (i + 1 < m_sections.size())
            text += kLineEnd;
    }
    return text;
}

TIniContent::Section* TIniContent::findSection(std::string_view name)
{
    for (Section& section : m_sections) {
        if (!section.commentOnly && sameName(section.name, name))
            return &section;
    }
    return nullptr;
}

const TIniContent::Section* TIniContent::findSection(std::string_view name) const
{
    return const_cast<TIniContent*>(this)->findSection(name);
}

std::optional<std::string> TIniContent::Value(std::string_view section, std::string_view key) const
{
    const Section* found = findSection(section);
    if (found == nullptr)
        return std::nullopt;
    std::optional<std::string> value;
    forEachEntry(*found, m_text, [&](const EntryView& entry) {
        if (entry.comment || !sameName(entry.key, key))
            return true;
        value = std::string(unquote(entry.value));
        return false;
    });
    return value;
}

void TIniContent::ForEachValue(
    std::string_view section, const std::function<void(std::string_view key, std::string_view value)>& visit) const
{
    const Section* found = findSection(section);
    if (found == nullptr)
        return;
    forEachEntry(*found, m_text, [&visit](const EntryView& entry) {
        if (!entry.comment)
            visit(entry.key, unquote(entry.value));
        return true;
    });
}

void TIniContent::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (section.empty() || key.empty())
        return;
    const std::string sectionName = singleLine(section);
    const std::string keyName = singleLine(key);
    Section* target = findSection(sectionName);
    if (target == nullptr) {
        m_sections.push_back(Section { sectionName, false, {} });
        target = &m_sections.back();
    }
    makeEntries(*target);
    for (Entry& entry : target->entries) {
        if (!entry.comment && sameName(entry.key, keyName)) {
            entry.value = singleLine(value);
            return;
        }
    }
    target->entries.push_back(Entry { keyName, singleLine(value), false });
}

void TIniContent::AppendSection(std::string_view name, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (name.empty())
        return;
    Section section { singleLine(name), false, {} };
    section.entries.reserve(values.size());
    for (const auto& [key, value] : values) {
        if (!key.empty())
            section.entries.push_back(Entry { singleLine(key), singleLine(value), false });
    }
    m_sections.push_back(std::move(section));
}

void TIniContent::EraseSection(std::string_view name)
{
    if (name.empty())
        return;
    std::erase_if(m_sections, [name](const Section& section) {
        if (section.commentOnly || section.name.size() < name.size())
            return false;
        if (section.name.size() > name.size()) {
            const char next = section.name[name.size()];
            if (next != '.' && next != '\\')
                return false;
        }
        return sameName(std::string_view(section.name).substr(0, name.size()), name);
    });
}

std::vector<std::string> TIniContent::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& section : m_sections)
        names.push_back(section.name);
    return names;
}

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
    std::string bytes;
    switch (readWholeFile(m_path, bytes)) {
    case ReadOutcome::Missing:
        return TIniContent {};
    case ReadOutcome::Read:
        return TIniContent::parseOwned(std::move(bytes));
    case ReadOutcome::Failed:
        break;
    }
    return std::nullopt;
}

bool TIniFile::Store(const TIniContent& content) const
{
    const std::string target = replacedPath(m_path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // The rename only needs a writable folder; a file its owner made read-only must stay as it is. A file that
    // cannot be read is kept too: whatever it holds never made it into `content`.
    if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), R_OK | W_OK) != 0))
        return false;

    std::string temporary;
    UniqueFd file = createTemporaryNextTo(target, temporary);
    if (!file.valid())
        return false;
    bool ok = writeAll(file.get(), content.Serialize());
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

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> value = Load().Value(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long defaultValue) const
{
    const std::optional<std::string> value = Load().Value(section, key);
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
    std::optional<TIniContent> content = TryLoad();
    if (!content)
        return false;
    content->SetValue(section, key, value);
    return Store(*content);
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
    std::optional<TIniContent> content = TryLoad();
    if (!content)
        return false;
    content->EraseSection(section);
    return Store(*content);
}

// ---- free functions ----

std::string TrimIni(std::string_view text) { return std::string(trimView(text)); }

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
