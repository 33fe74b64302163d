#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

class TIniContent;
class TIniFile;

/// How a storage reaches the properties of a window's controls; the window side implements it (by object name).
class TPropertyAccess {
public:
    enum class Kind { Missing, Integer, Boolean, Text, StringList };
    virtual ~TPropertyAccess() = default;

    /// The kind of `component`.`property`; Missing when there is no such control or property.
    virtual Kind KindOf(std::string_view component, std::string_view property) const = 0;
    /// Integer and Boolean properties as decimal text ("1"/"0" for booleans), Text properties as they stand.
    virtual std::string GetText(std::string_view component, std::string_view property) const = 0;
    /// Sets an Integer/Boolean property from its integer value, a Text property from the text. Setting a check box
    /// fires its change handler when the state changes.
    virtual void SetText(std::string_view component, std::string_view property, std::string_view value) = 0;
    virtual std::vector<std::string> GetList(std::string_view component, std::string_view property) const = 0;
    virtual void SetList(std::string_view component, std::string_view property, const std::vector<std::string>& items)
        = 0;
};

/// A window's session-property storage: the listed properties, the named stored values and the window's own keys,
/// all in one section of the settings file.
class TIniPropStorage {
public:
    TIniPropStorage() = default;

    std::string IniFileName = "Kelvane.ini";
    std::string IniSection;
    /// "Component.Property;Component.Property;..."
    std::string SessionProperties;

    std::function<void()> OnRestoringProperties;
    std::function<void()> OnRestoreProperties;
    std::function<void()> OnSavingProperties;
    std::function<void()> OnSaveProperties;

    /// Adds a stored value (saved and restored under its own name); its text starts empty. A name already added is
    /// not added twice.
    void AddStoredValue(const std::string& name);
    /// The text of a stored value, empty for an unknown name.
    std::string StoredValue(std::string_view name) const;
    /// Sets the text of a stored value; does nothing for a name that was not added.
    void SetStoredValue(std::string_view name, std::string text);

    /// Reads the stored values and the session properties from the file (read-only), then marks the storage
    /// restored and fires the restored event. Entries missing within a list's "Count" are empty; a count larger
    /// than the number of key lines in the list's section cannot be the list's size, and the list then ends with
    /// the last item the section holds (a hand-edited count makes no huge list and adds no empty entries).
    void Restore(TPropertyAccess& properties);
    /// Writes the session properties and the stored values, when the storage has been restored in this run, in
    /// one rewrite of the file (a list has its section erased and written anew). A file that cannot be written
    /// keeps what it held, silently.
    void Save(const TPropertyAccess& properties);
    /// The window's own keys `values` as WriteStrings writes them, then Save, all in one rewrite of the file: it
    /// then holds what WriteStrings followed by Save would leave. The keys are written also when the storage has
    /// not been restored (the save is not). Returns false, having written nothing, when the file cannot be written.
    bool SaveWith(const TPropertyAccess& properties, const std::vector<std::pair<std::string, std::string>>& values);
    bool Restored() const { return m_restored; }

    // The window's own keys, in the storage's section; each reads the file as TIniFile::Read does, each write
    // rewrites it. Writes return false on failure.
    std::string ReadString(std::string_view key, std::string_view defaultValue) const;
    /// Several keys at one read of the file: the value of each key, or its default when it is missing.
    std::vector<std::string> ReadStrings(const std::vector<std::pair<std::string_view, std::string_view>>& keys) const;
    long long ReadInteger(std::string_view key, long long defaultValue) const;
    bool ReadBoolean(std::string_view key, bool defaultValue) const;
    bool WriteString(std::string_view key, std::string_view value) const;
    bool WriteInteger(std::string_view key, long long value) const;
    bool WriteBoolean(std::string_view key, bool value) const;
    /// Several of the window's own keys in one rewrite, in this order: the file then holds what the same
    /// WriteString calls made one by one would leave. Returns false, having written none, on failure.
    bool WriteStrings(const std::vector<std::pair<std::string, std::string>>& values) const;

private:
    TIniFile file() const;
    void writeProperties(const TPropertyAccess& properties) const;
    void applyProperties(const TPropertyAccess& properties, TIniContent& content) const;

    std::vector<std::pair<std::string, std::string>> m_storedValues;
    bool m_restored = false;
};

} // namespace kelvane
