#include "settings/prop_storage.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "settings/ini_file.h"

namespace kelvane {

namespace {

struct PropertyName {
    std::string component; // empty: a property of the window itself
    std::string property;
};

std::vector<PropertyName> splitSessionProperties(std::string_view list)
{
    std::vector<PropertyName> names;
    while (!list.empty()) {
        const std::size_t semicolon = list.find(';');
        const std::string entry = TrimIni(list.substr(0, semicolon));
        list = semicolon == std::string_view::npos ? std::string_view {} : list.substr(semicolon + 1);
        if (entry.empty())
            continue;
        const std::size_t dot = entry.find('.');
        if (dot == std::string::npos)
            names.push_back(PropertyName { {}, entry });
        else
            names.push_back(PropertyName { entry.substr(0, dot), entry.substr(dot + 1) });
    }
    return names;
}

std::string keyOf(const PropertyName& name)
{
    return name.component.empty() ? name.property : name.component + "_" + name.property;
}

// Integers and booleans are kept as decimal text; anything else counts as 0.
std::string integerText(std::string_view text) { return std::to_string(ParseIniInteger(TrimIni(text)).value_or(0)); }

bool startsWithItem(std::string_view key)
{
    constexpr std::string_view prefix = "item";
    return key.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin(), [](char p, char k) {
        return p == ((k >= 'A' && k <= 'Z') ? static_cast<char>(k - 'A' + 'a') : k);
    });
}

// The index N of a key "ItemN" in the form a lookup of "Item" + N matches (no sign, no leading zeros).
std::optional<std::size_t> itemIndex(std::string_view key)
{
    if (!startsWithItem(key))
        return std::nullopt;
    const std::string_view digits = key.substr(4);
    if (digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    if (digits.front() == '+' || digits.front() == '-')
        return std::nullopt;
    const std::optional<long long> index = ParseIniInteger(digits);
    if (!index)
        return std::nullopt;
    return static_cast<std::size_t>(*index);
}

// A list section holds "Count" and "Item0" onwards; within the count a missing item reads as an empty entry. A count
// larger than the number of key lines (comments left out) the section holds cannot be the list's true size: such a
// list ends with the last item the section holds below that number, so that a count edited to 2000000000 costs no
// more than the section's own size and adds no empty entries. The items are gathered in one pass over the section:
// a lookup per item would be quadratic.
std::optional<std::vector<std::string>> readList(const TIniContent& content, const std::string& section)
{
    const std::optional<long long> count = ParseIniInteger(content.Value(section, "Count").value_or(std::string()));
    if (!count || *count <= 0)
        return std::nullopt;
    std::size_t lines = 0;
    content.ForEachValue(section, [&lines](std::string_view, std::string_view) { ++lines; });
    const bool capped = static_cast<unsigned long long>(*count) > lines;
    const std::size_t size = capped ? lines : static_cast<std::size_t>(*count);
    std::vector<std::string> items(size);
    std::vector<bool> found(size, false);
    std::size_t end = 0; // one past the last item found
    content.ForEachValue(section, [&](std::string_view key, std::string_view value) {
        const std::optional<std::size_t> index = itemIndex(key);
        // The first of two equal keys wins, as in every lookup.
        if (index && *index < size && !found[*index]) {
            items[*index] = std::string(value);
            found[*index] = true;
            end = std::max(end, *index + 1);
        }
    });
    if (capped)
        items.resize(end);
    return items;
}

} // namespace

void TIniPropStorage::AddStoredValue(const std::string& name)
{
    const bool known = std::any_of(
        m_storedValues.begin(), m_storedValues.end(), [&name](const auto& stored) { return stored.first == name; });
    if (!known)
        m_storedValues.emplace_back(name, std::string());
}

std::string TIniPropStorage::StoredValue(std::string_view name) const
{
    for (const auto& [storedName, text] : m_storedValues) {
        if (storedName == name)
            return text;
    }
    return {};
}

void TIniPropStorage::SetStoredValue(std::string_view name, std::string text)
{
    for (auto& [storedName, storedText] : m_storedValues) {
        if (storedName == name) {
            storedText = std::move(text);
            return;
        }
    }
}

TIniFile TIniPropStorage::file() const { return TIniFile(IniFileName); }

void TIniPropStorage::Restore(TPropertyAccess& properties)
{
    if (OnRestoringProperties)
        OnRestoringProperties();

    // One read for the whole sequence; a file that cannot be read restores nothing and keeps the current values.
    const std::shared_ptr<const TIniContent> read = file().Read();
    const TIniContent& content = *read;

    for (auto& [name, text] : m_storedValues) {
        if (std::optional<std::string> value = content.Value(IniSection, name))
            text = std::move(*value);
    }

    for (const PropertyName& name : splitSessionProperties(SessionProperties)) {
        const TPropertyAccess::Kind kind = properties.KindOf(name.component, name.property);
        const std::string key = keyOf(name);
        switch (kind) {
        case TPropertyAccess::Kind::Missing:
            break;
        case TPropertyAccess::Kind::Integer:
        case TPropertyAccess::Kind::Boolean:
        case TPropertyAccess::Kind::Text: {
            std::optional<std::string> value = content.Value(IniSection, key);
            if (!value)
                value = properties.GetText(name.component, name.property);
            const std::string text = kind == TPropertyAccess::Kind::Text ? TrimIni(*value) : integerText(*value);
            properties.SetText(name.component, name.property, text);
            break;
        }
        case TPropertyAccess::Kind::StringList:
            if (std::optional<std::vector<std::string>> items = readList(content, IniSection + "." + key))
                properties.SetList(name.component, name.property, *items);
            break;
        }
    }

    m_restored = true;
    if (OnRestoreProperties)
        OnRestoreProperties();
}

void TIniPropStorage::Save(const TPropertyAccess& properties)
{
    if (!m_restored)
        return;
    if (OnSavingProperties)
        OnSavingProperties();
    writeProperties(properties);
    if (OnSaveProperties)
        OnSaveProperties();
}

bool TIniPropStorage::SaveWith(
    const TPropertyAccess& properties, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (m_restored && OnSavingProperties)
        OnSavingProperties();
    // One read and one rewrite for the window's keys and the save: the settings file may be large.
    const bool written = file().Update([&](TIniContent& content) {
        for (const auto& [key, value] : values) {
            content.Settle();
            content.SetValue(IniSection, key, value);
        }
        if (m_restored) {
            // What the save's own reading of the file would have found.
            content.Settle();
            applyProperties(properties, content);
        }
    });
    if (m_restored && OnSaveProperties)
        OnSaveProperties();
    return written;
}

void TIniPropStorage::writeProperties(const TPropertyAccess& properties) const
{
    // One read and one rewrite for the whole save. A file that exists but cannot be read is not replaced by one
    // holding only what this save writes, and a file that cannot be written keeps what it held: the save is
    // written whole or not at all.
    file().Update([&](TIniContent& content) { applyProperties(properties, content); });
}

void TIniPropStorage::applyProperties(const TPropertyAccess& properties, TIniContent& content) const
{
    for (const PropertyName& name : splitSessionProperties(SessionProperties)) {
        const std::string key = keyOf(name);
        switch (properties.KindOf(name.component, name.property)) {
        case TPropertyAccess::Kind::Missing:
            break;
        case TPropertyAccess::Kind::Integer:
        case TPropertyAccess::Kind::Boolean:
            content.SetValue(IniSection, key, integerText(properties.GetText(name.component, name.property)));
            break;
        case TPropertyAccess::Kind::Text:
            content.SetValue(IniSection, key, TrimIni(properties.GetText(name.component, name.property)));
            break;
        case TPropertyAccess::Kind::StringList: {
            const std::string section = IniSection + "." + key;
            content.EraseSection(section);
            const std::vector<std::string> items = properties.GetList(name.component, name.property);
            if (!items.empty()) {
                std::vector<std::pair<std::string, std::string>> values;
                values.reserve(items.size() + 1);
                values.emplace_back("Count", std::to_string(items.size()));
                for (std::size_t i = 0; i < items.size(); ++i)
                    values.emplace_back("Item" + std::to_string(i), items[i]);
                content.AppendSection(section, values);
            }
            break;
        }
        }
    }
    for (const auto& [name, text] : m_storedValues)
        content.SetValue(IniSection, name, text);
}

std::string TIniPropStorage::ReadString(std::string_view key, std::string_view defaultValue) const
{
    return file().ReadString(IniSection, key, defaultValue);
}

std::vector<std::string> TIniPropStorage::ReadStrings(
    const std::vector<std::pair<std::string_view, std::string_view>>& keys) const
{
    const std::shared_ptr<const TIniContent> content = file().Read();
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const auto& [key, defaultValue] : keys)
        values.push_back(content->Value(IniSection, key).value_or(std::string(defaultValue)));
    return values;
}

long long TIniPropStorage::ReadInteger(std::string_view key, long long defaultValue) const
{
    return file().ReadInteger(IniSection, key, defaultValue);
}

bool TIniPropStorage::ReadBoolean(std::string_view key, bool defaultValue) const
{
    return file().ReadBool(IniSection, key, defaultValue);
}

bool TIniPropStorage::WriteString(std::string_view key, std::string_view value) const
{
    return file().WriteString(IniSection, key, value);
}

bool TIniPropStorage::WriteInteger(std::string_view key, long long value) const
{
    return file().WriteInteger(IniSection, key, value);
}

bool TIniPropStorage::WriteBoolean(std::string_view key, bool value) const
{
    return file().WriteBool(IniSection, key, value);
}

bool TIniPropStorage::WriteStrings(const std::vector<std::pair<std::string, std::string>>& values) const
{
    return file().WriteStrings(IniSection, values);
}

} // namespace kelvane
