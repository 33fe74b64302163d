#pragma once

// The window side of the session-property storage as its tests see it: properties by name with a log of every
// get and set, and the main window's list of them with its storage.

#include "settings/prop_storage.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "rewrite_watch.h"
#include "temp_tree.h"

namespace kelvane::prop_storage_test {

using Kind = TPropertyAccess::Kind;

inline std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : "|") + items[i];
    return text;
}

// The window side as the storage sees it: properties by "Component.Property", and a log of every get and set.
class FakeProperties : public TPropertyAccess {
public:
    void add(const std::string& name, Kind kind, std::string text = {}, std::vector<std::string> list = {})
    {
        m_properties[name] = Property { kind, std::move(text), std::move(list) };
    }
    const std::string& text(const std::string& name) const { return m_properties.at(name).text; }
    const std::vector<std::string>& list(const std::string& name) const { return m_properties.at(name).list; }
    void setText(const std::string& name, std::string text) { m_properties.at(name).text = std::move(text); }
    void setList(const std::string& name, std::vector<std::string> list)
    {
        m_properties.at(name).list = std::move(list);
    }

    mutable std::vector<std::string> log;
    /// Called with each logged event, after it was logged.
    std::function<void(const std::string& event)> onEvent;
    /// Appended to the logged sets (to see the storage's state at that moment).
    std::function<std::string()> context;

    Kind KindOf(std::string_view component, std::string_view property) const override
    {
        const auto found = m_properties.find(nameOf(component, property));
        return found == m_properties.end() ? Kind::Missing : found->second.kind;
    }
    std::string GetText(std::string_view component, std::string_view property) const override
    {
        const std::string name = nameOf(component, property);
        record("get " + name);
        return m_properties.at(name).text;
    }
    void SetText(std::string_view component, std::string_view property, std::string_view value) override
    {
        const std::string name = nameOf(component, property);
        m_properties.at(name).text = std::string(value);
        record("set " + name + "=" + std::string(value) + (context ? context() : ""));
    }
    std::vector<std::string> GetList(std::string_view component, std::string_view property) const override
    {
        const std::string name = nameOf(component, property);
        record("get " + name);
        return m_properties.at(name).list;
    }
    void SetList(std::string_view component, std::string_view property, const std::vector<std::string>& items) override
    {
        const std::string name = nameOf(component, property);
        m_properties.at(name).list = items;
        record("set " + name + "=" + joined(items) + (context ? context() : ""));
    }

private:
    struct Property {
        Kind kind = Kind::Missing;
        std::string text;
        std::vector<std::string> list;
    };
    static std::string nameOf(std::string_view component, std::string_view property)
    {
        return std::string(component) + "." + std::string(property);
    }
    void record(const std::string& event) const
    {
        log.push_back(event);
        if (onEvent)
            onEvent(event);
    }

    std::map<std::string, Property> m_properties;
};

constexpr const char* kMainList
    = "CB_Files.Checked;ComboBox1.Items;ComboBox2.Items;SB_MyBut1.Caption;SB_MyBut1.Visible;SE_Depth.Value;"
      "ComboBox3.Text";

// Design values of a main-window-like form.
inline FakeProperties mainWindow()
{
    FakeProperties properties;
    properties.add("CB_Files.Checked", Kind::Boolean, "1");
    properties.add("ComboBox1.Items", Kind::StringList, {}, { "design" });
    properties.add("ComboBox2.Items", Kind::StringList);
    properties.add("SB_MyBut1.Caption", Kind::Text, "MyBut1");
    properties.add("SB_MyBut1.Visible", Kind::Boolean, "1");
    properties.add("SE_Depth.Value", Kind::Integer, "5");
    properties.add("ComboBox3.Text", Kind::Text);
    return properties;
}

inline TIniPropStorage mainStorage(const std::string& path)
{
    TIniPropStorage storage;
    storage.IniFileName = path;
    storage.IniSection = "Form";
    storage.SessionProperties = kMainList;
    return storage;
}

} // namespace kelvane::prop_storage_test
