// The settings file's content, from any bytes: its text reads back as itself; a value written reads back as
// written (as a reading gives values: on one line, trimmed, unquoted) and leaves every other key as it was; an
// erased section takes its keys with it and nothing else; writes made in memory and settled before each one give
// the text that writing the file out and reading it back between them gives.
//
// Input: a section name, a key, a value and a section name to erase, each ended by a NUL byte, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "settings/ini_file.h"

namespace {

using kelvane::TIniContent;
using kelvane::TrimIni;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string oneLine(std::string_view text)
{
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

std::string unquoted(std::string text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

// The key a key line would hold, or nothing when no key line can hold it.
std::optional<std::string> writableKey(std::string_view key)
{
    const std::string trimmed = TrimIni(oneLine(key));
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[' || trimmed.find('=') != std::string::npos)
        return std::nullopt;
    return trimmed;
}

// Whether erasing `erased` removes the section `name`: the name itself, or below it after "." or "\".
bool erases(std::string_view erased, std::string_view name)
{
    if (erased.empty() || name.size() < erased.size() || !sameName(name.substr(0, erased.size()), erased))
        return false;
    return name.size() == erased.size() || name[erased.size()] == '.' || name[erased.size()] == '\\';
}

// Every value a reading finds: the first section of each name, the first key line of each key in it.
std::vector<std::tuple<std::string, std::string, std::string>> allValues(const TIniContent& content)
{
    std::vector<std::tuple<std::string, std::string, std::string>> values;
    for (const std::string& name : content.SectionNames()) {
        content.ForEachValue(name, [&](std::string_view key, std::string_view) {
            if (std::optional<std::string> value = content.Value(name, key))
                values.emplace_back(name, std::string(key), std::move(*value));
        });
    }
    return values;
}

std::string_view field(std::string_view& input)
{
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view text = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string section(field(input));
    const std::string key(field(input));
    const std::string value(field(input));
    const std::string erased(field(input));
    const std::string file(input);

    // The text reads back as itself.
    const TIniContent original = TIniContent::Parse(file);
    const std::string text = original.Serialize();
    if (TIniContent::Parse(text).Serialize() != text)
        fail("the written text does not read back as itself");
    const auto before = allValues(original);

    // A value written reads back as written; every other value stays.
    {
        TIniContent content = TIniContent::Parse(file);
        content.SetValue(section, key, value);
        const TIniContent reread = TIniContent::Parse(content.Serialize());
        const std::string sectionName = oneLine(section);
        const std::optional<std::string> keyName = writableKey(key);
        const bool written = !section.empty() && keyName.has_value();
        if (written && reread.Value(sectionName, *keyName) != unquoted(TrimIni(oneLine(value))))
            fail("the value written does not read back");
        for (const auto& [name, otherKey, otherValue] : before) {
            if (written && sameName(name, sectionName) && sameName(otherKey, *keyName))
                continue;
            if (reread.Value(name, otherKey) != otherValue)
                fail("a write changed another value");
        }
    }

    // An erased section takes its keys, and only its keys, with it.
    {
        TIniContent content = TIniContent::Parse(file);
        content.EraseSection(erased);
        const TIniContent reread = TIniContent::Parse(content.Serialize());
        for (const auto& [name, otherKey, otherValue] : before) {
            const std::optional<std::string> now = reread.Value(name, otherKey);
            if (erases(erased, name) ? now.has_value() : now != otherValue)
                fail("an erase removed the wrong values");
        }
    }

    // Writes in memory, settled before each, give the text of the same writes each made on the text read back.
    {
        TIniContent batch = TIniContent::Parse(file);
        std::string oneByOne = text;
        const std::vector<std::pair<std::string, std::string>> list = { { "Count", value }, { key, value } };
        for (int step = 0; step < 4; ++step) {
            TIniContent reread = TIniContent::Parse(oneByOne);
            batch.Settle();
            switch (step) {
            case 0:
                reread.SetValue(section, key, value);
                batch.SetValue(section, key, value);
                break;
            case 1:
                reread.EraseSection(erased);
                batch.EraseSection(erased);
                break;
            case 2:
                reread.AppendSection(erased, list);
                batch.AppendSection(erased, list);
                break;
            default:
                reread.SetValue(erased, key, section);
                batch.SetValue(erased, key, section);
                break;
            }
            oneByOne = reread.Serialize();
            if (batch.Serialize() != oneByOne)
                fail("settled writes in memory differ from writes read back one by one");
        }
    }
    return 0;
}
