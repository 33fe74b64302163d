#include "settings/ini_content.h"
#include "settings/ini_file.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace kelvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMissing = static_cast<std::size_t>(-1);


char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// FNV-1a over the lower-case bytes: names that compare equal hash equal.
std::uint32_t nameHash(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(lowerAscii(c));
        hash *= 16777619u;
    }
    return hash;
}

std::string lowerName(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return lower;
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
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

// The key as a key line holds it, or nothing when no key line can hold it: a reading would see another key (at its
// first "="), a comment or a section header.
std::optional<std::string> keyToWrite(std::string_view key)
{
    std::string line = singleLine(key);
    const std::string_view trimmed = TrimIniView(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[' || trimmed.find('=') != std::string::npos)
        return std::nullopt;
    return std::string(trimmed);
}

// The end of the line that starts at `pos`: the first CR or LF, or the end of the text. Most lines are short and
// are looked through byte by byte; a long one (lines can be megabytes long) with two fast scans.
std::size_t lineEnd(std::string_view text, std::size_t pos)
{
    const std::size_t quick = std::min(text.size(), pos + 64);
    for (; pos < quick; ++pos) {
        if (text[pos] == '\n' || text[pos] == '\r')
            return pos;
    }
    if (pos == text.size())
        return pos;
    const char* start = text.data() + pos;
    const std::size_t rest = text.size() - pos;
    const void* lf = std::memchr(start, '\n', rest);
    const std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : rest;
    const void* cr = std::memchr(start, '\r', limit);
    return pos + (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - start) : limit);
}

// Calls visit(line, nextLineStart) for each line of text[begin, end) that is not empty once trimmed, until visit
// returns false. Lines end at CR, LF or CR LF.
template <typename Visit> void forEachLine(std::string_view text, std::size_t begin, std::size_t end, Visit visit)
{
    text = text.substr(0, end);
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t stop = lineEnd(text, pos);
        const std::string_view line = TrimIniView(text.substr(pos, stop - pos));
        // A CR LF pair ends one line (the empty line between its two characters would be skipped anyway).
        const bool pair = stop + 1 < end && text[stop] == '\r' && text[stop + 1] == '\n';
        pos = std::min(stop + (pair ? 2 : 1), end);
        if (!line.empty() && !visit(line, pos))
            return;
    }
}

// Lines that start with "[": an estimate of the sections, to size the tables once. Headers with blanks before
// them are missed, which only costs a larger table later.
std::size_t headerLines(std::string_view text)
{
    std::size_t count = 0;
    const char* data = text.data();
    const char* end = data + text.size();
    for (const char* at = data;
         (at = static_cast<const char*>(std::memchr(at, '[', static_cast<std::size_t>(end - at)))); ++at) {
        if (at == data || at[-1] == '\n' || at[-1] == '\r')
            ++count;
    }
    return count;
}

// Sections searched entry by entry; a longer one gets a key map at its first lookup.
constexpr std::size_t kShortSection = 8;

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
    return EntryView { TrimIniView(line.substr(0, equals)), TrimIniView(line.substr(equals + 1)), false };
}

} // namespace

struct TIniContent::Storage {
    std::string text;
    // Texts set after the parse. A deque never moves what it holds, so the views into it stay valid.
    std::deque<std::string> added;
};

TIniContent::TIniContent()
    : m_storage(std::make_unique<Storage>())
{
}

TIniContent::~TIniContent() = default;
TIniContent::TIniContent(TIniContent&&) noexcept = default;
TIniContent& TIniContent::operator=(TIniContent&&) noexcept = default;

TIniContent TIniContent::Parse(std::string bytes)
{
    TIniContent content;
    content.m_storage->text = std::move(bytes);
    const std::string_view text = content.text();
    const std::size_t expected = headerLines(text);
    content.m_sections.reserve(expected);
    content.m_names.reserve(expected);
    bool inSection = false;
    // Only the section structure is found here; the lines of each section stay in the text until needed.
    forEachLine(text, 0, text.size(), [&](std::string_view line, std::size_t) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = line.substr(1, line.size() - 2);
            Section section;
            section.nameBegin = static_cast<std::uint64_t>(name.data() - text.data());
            content.m_sections.push_back(section);
            content.m_names.push_back(NameKey { nameHash(name), static_cast<std::uint32_t>(name.size()) });
            inSection = true;
        } else if (!inSection && line.front() == ';') {
            Section comment;
            comment.nameBegin = static_cast<std::uint64_t>(line.data() - text.data());
            comment.kind = Kind::Comment;
            content.m_sections.push_back(comment);
            content.m_names.push_back(NameKey { 0, static_cast<std::uint32_t>(line.size()) });
        }
        // Any other line before the first section is a key line without a section: dropped.
        return true;
    });
    content.m_parsedSections = content.m_sections.size();
    return content;
}

std::string_view TIniContent::text() const { return m_storage->text; }

std::string_view TIniContent::nameOf(std::size_t section) const
{
    const Section& s = m_sections[section];
    if (s.nameAdded)
        return m_storage->added[s.nameBegin];
    return text().substr(s.nameBegin, m_names[section].size);
}

std::pair<std::size_t, std::size_t> TIniContent::bodyRange(std::size_t section) const
{
    const std::string_view all = text();
    // From the line after the header ("[", the name, "]", blanks) ...
    const std::size_t close = m_sections[section].nameBegin + m_names[section].size;
    const std::size_t begin = std::min(lineEnd(all, close) + 1, all.size());
    // ... up to the "[" of the next parsed section: the blanks before it on its line make a line that trims to
    // nothing.
    const std::size_t end = section + 1 < m_parsedSections ? m_sections[section + 1].nameBegin - 1 : all.size();
    return { begin, std::max(begin, end) };
}

std::string_view TIniContent::addText(std::string text) { return m_storage->added.emplace_back(std::move(text)); }

std::size_t TIniContent::addSection(std::string name)
{
    Section section;
    section.nameBegin = m_storage->added.size();
    section.nameAdded = true;
    m_bodies.emplace_back();
    section.body = static_cast<std::uint32_t>(m_bodies.size());
    const std::string_view added = addText(std::move(name));
    m_sections.push_back(section);
    m_names.push_back(NameKey { nameHash(added), static_cast<std::uint32_t>(added.size()) });
    return m_sections.size() - 1;
}

std::size_t TIniContent::findSection(std::string_view name) const
{
    std::string lower = lowerName(name);
    if (const auto cached = m_found.find(lower); cached != m_found.end())
        return cached->second;
    const NameKey wanted { nameHash(name), static_cast<std::uint32_t>(name.size()) };
    std::size_t found = kMissing;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i].hash == wanted.hash && m_names[i].size == wanted.size && m_sections[i].kind == Kind::Section
            && sameName(nameOf(i), name)) {
            found = i;
            break;
        }
    }
    m_found.emplace(std::move(lower), found);
    return found;
}

TIniContent::Body& TIniContent::bodyOf(std::size_t section) const
{
    Section& s = m_sections[section];
    if (s.body == 0) {
        Body body;
        const auto [begin, end] = bodyRange(section);
        forEachLine(text(), begin, end, [&body](std::string_view line, std::size_t) {
            const EntryView entry = bodyEntry(line);
            body.entries.push_back(Entry { entry.key, entry.value, entry.comment });
            return true;
        });
        m_bodies.push_back(std::move(body));
        s.body = static_cast<std::uint32_t>(m_bodies.size());
    }
    return m_bodies[s.body - 1];
}

std::size_t TIniContent::findKey(Body& body, std::string_view key)
{
    if (body.slots.empty()) {
        if (body.entries.size() <= kShortSection) {
            for (std::size_t i = 0; i < body.entries.size(); ++i) {
                if (!body.entries[i].comment && sameName(body.entries[i].key, key))
                    return i;
            }
            return kMissing;
        }
        std::size_t slots = 16;
        while (slots < body.entries.size() * 2)
            slots *= 2;
        body.slots.assign(slots, 0);
        body.keys = 0;
        for (std::size_t i = 0; i < body.entries.size(); ++i)
            indexKey(body, static_cast<std::uint32_t>(i));
    }
    const std::size_t mask = body.slots.size() - 1;
    for (std::size_t slot = nameHash(key) & mask; body.slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t entry = body.slots[slot] - 1;
        if (sameName(body.entries[entry].key, key))
            return entry;
    }
    return kMissing;
}

void TIniContent::indexKey(Body& body, std::uint32_t entry)
{
    if (body.slots.empty() || body.entries[entry].comment)
        return;
    if ((body.keys + 1) * 2 > body.slots.size()) {
        // Twice as many slots, and every key again.
        body.slots.assign(body.slots.size() * 2, 0);
        body.keys = 0;
        for (std::uint32_t i = 0; i < entry; ++i)
            indexKey(body, i);
    }
    const std::string_view key = body.entries[entry].key;
    const std::size_t mask = body.slots.size() - 1;
    std::size_t slot = nameHash(key) & mask;
    for (; body.slots[slot] != 0; slot = (slot + 1) & mask) {
        if (sameName(body.entries[body.slots[slot] - 1].key, key))
            return; // the first entry of a key is the one found
    }
    body.slots[slot] = entry + 1;
    ++body.keys;
}

template <typename Visit> void TIniContent::forEachEntry(std::size_t section, Visit visit) const
{
    const Section& s = m_sections[section];
    if (s.body == 0) {
        const auto [begin, end] = bodyRange(section);
        forEachLine(
            text(), begin, end, [&visit](std::string_view line, std::size_t) { return visit(bodyEntry(line)); });
        return;
    }
    for (const Entry& entry : m_bodies[s.body - 1].entries) {
        if (!visit(EntryView { entry.key, entry.value, entry.comment }))
            return;
    }
}

std::string TIniContent::Serialize() const
{
    std::string out;
    // Most of a rewritten file is the text it was parsed from.
    out.reserve(text().size() + 256);
    bool blankLineDue = false;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& section = m_sections[i];
        if (section.kind == Kind::Erased)
            continue;
        if (blankLineDue)
            out += kLineEnd;
        if (section.kind == Kind::Comment) {
            out += nameOf(i);
            out += kLineEnd;
            blankLineDue = false;
            continue;
        }
        out += '[';
        out += nameOf(i);
        out += ']';
        out += kLineEnd;
        forEachEntry(i, [&out](const EntryView& entry) {
            if (!entry.comment) {
                out += entry.key;
                out += '=';
            }
            out += entry.value;
            out += kLineEnd;
            return true;
        });
        blankLineDue = true;
    }
    return out;
}

std::optional<std::string> TIniContent::Value(std::string_view section, std::string_view key) const
{
    const std::size_t found = findSection(section);
    if (found == kMissing)
        return std::nullopt;
    Section& s = m_sections[found];
    if (s.body == 0 && !s.lookedInto) {
        // One lookup in a section (a list's count) reads its lines up to the key; a second one makes a key map.
        s.lookedInto = true;
        std::optional<std::string> value;
        forEachEntry(found, [&](const EntryView& entry) {
            if (entry.comment || !sameName(entry.key, key))
                return true;
            value = std::string(unquote(entry.value));
            return false;
        });
        return value;
    }
    Body& body = bodyOf(found);
    const std::size_t entry = findKey(body, key);
    if (entry == kMissing)
        return std::nullopt;
    return std::string(unquote(body.entries[entry].value));
}

void TIniContent::ForEachValue(
    std::string_view section, const std::function<void(std::string_view key, std::string_view value)>& visit) const
{
    const std::size_t found = findSection(section);
    if (found == kMissing)
        return;
    forEachEntry(found, [&visit](const EntryView& entry) {
        if (!entry.comment)
            visit(entry.key, unquote(entry.value));
        return true;
    });
}

void TIniContent::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (section.empty())
        return;
    std::optional<std::string> keyName = keyToWrite(key);
    if (!keyName)
        return;
    std::string sectionName = singleLine(section);
    std::size_t target = findSection(sectionName);
    if (target == kMissing) {
        std::string lower = lowerName(sectionName);
        target = addSection(std::move(sectionName));
        m_found[std::move(lower)] = target;
    }
    Body& body = bodyOf(target);
    const std::string_view written = addText(singleLine(value));
    std::size_t entry = findKey(body, *keyName);
    if (entry != kMissing) {
        body.entries[entry].value = written;
    } else {
        entry = body.entries.size();
        body.entries.push_back(Entry { addText(std::move(*keyName)), written, false });
        indexKey(body, static_cast<std::uint32_t>(entry));
    }
    m_unsettled.emplace_back(m_sections[target].body - 1, static_cast<std::uint32_t>(entry));
}

void TIniContent::AppendSection(std::string_view name, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (name.empty())
        return;
    std::string sectionName = singleLine(name);
    const std::string lower = lowerName(sectionName);
    const std::size_t added = addSection(std::move(sectionName));
    // The new section is the one a lookup finds only when no earlier section has its name.
    if (const auto cached = m_found.find(lower); cached != m_found.end() && cached->second == kMissing)
        cached->second = added;
    const std::uint32_t bodyIndex = m_sections[added].body - 1;
    Body& body = m_bodies[bodyIndex];
    body.entries.reserve(values.size());
    for (const auto& [key, value] : values) {
        std::optional<std::string> keyName = keyToWrite(key);
        if (!keyName)
            continue;
        m_unsettled.emplace_back(bodyIndex, static_cast<std::uint32_t>(body.entries.size()));
        const std::string_view keyText = addText(std::move(*keyName));
        body.entries.push_back(Entry { keyText, addText(singleLine(value)), false });
    }
}

void TIniContent::EraseSection(std::string_view name)
{
    if (name.empty())
        return;
    const std::uint32_t hash = nameHash(name);
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const NameKey key = m_names[i];
        if (m_sections[i].kind != Kind::Section || key.size < name.size())
            continue;
        if (key.size == name.size() && key.hash != hash)
            continue;
        const std::string_view candidate = nameOf(i);
        if (key.size > name.size() && candidate[name.size()] != '.' && candidate[name.size()] != '\\')
            continue;
        if (sameName(candidate.substr(0, name.size()), name))
            m_sections[i].kind = Kind::Erased;
    }
    m_found.clear();
}

void TIniContent::Settle()
{
    for (const auto& [body, entry] : m_unsettled)
        m_bodies[body].entries[entry].value = TrimIniView(m_bodies[body].entries[entry].value);
    m_unsettled.clear();
}

std::vector<std::string> TIniContent::SectionNames() const
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].kind != Kind::Erased)
            names.emplace_back(nameOf(i));
    }
    return names;
}

} // namespace kelvane
