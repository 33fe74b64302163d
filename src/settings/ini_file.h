#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

/// The parsed content of an INI text: sections of key lines and comment lines, in file order.
/// Section and key names compare without regard to ASCII letter case; the first match wins.
class TIniContent {
public:
    /// Parses a whole file's bytes. Lines split at CR, LF or CR LF and are trimmed (blanks and control characters);
    /// empty lines are skipped; a comment (";") before any section becomes a section of its own; "[name]" opens a
    /// section; a key line splits at its first "=" (both sides trimmed), a line without "=" is an entry with an
    /// empty key; key lines before the first section are dropped.
    static TIniContent Parse(std::string_view bytes);

    /// The file text: each section's header and entries, an empty line after every section but the last,
    /// CR LF line ends (the last line too), no byte-order mark.
    std::string Serialize() const;

    /// The value of `key` in `section`, a quoted value ("..." or '...', two characters or more) without its
    /// quotes; nothing when the section or key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    /// Calls `visit` with the key and the value (as Value gives it) of each key line of the first section named
    /// `section`, in file order; comment lines are left out. One pass over the section, for readers of many keys
    /// (a list), where a Value per key would be quadratic. The views are valid during the call only.
    void ForEachValue(
        std::string_view section, const std::function<void(std::string_view key, std::string_view value)>& visit) const;

    /// Sets a value: a missing section is appended at the end, a missing key at the end of its section, an
    /// existing key keeps its place. Does nothing when section or key is empty. Every CR and LF in the section
    /// name, the key or the value becomes a blank, so that no text can start a line of its own in the file.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    /// Appends a section `name` at the end with these key lines in this order, without looking for sections or
    /// keys of the same names (for a section just erased: linear where a SetValue per key would not be). CR and LF
    /// become blanks as in SetValue; pairs with an empty key are left out. Does nothing when `name` is empty.
    void AppendSection(std::string_view name, const std::vector<std::pair<std::string, std::string>>& values);

    /// Removes the section `name` and every section named `name` + "." or `name` + "\" followed by anything.
    void EraseSection(std::string_view name);

    /// The names of the sections, in order (comment sections included, as their comment text).
    std::vector<std::string> SectionNames() const;

private:
    struct Entry {
        std::string key;
        std::string value;
        bool comment = false; // a comment line, kept as `value`
    };
    struct Section {
        std::string name;
        bool commentOnly = false; // a comment met before any section, written back as it stands
        std::vector<Entry> entries;
        // A parsed section keeps its lines as the file's bytes (m_text from bodyBegin to bodyEnd) until a change
        // needs them as entries: reading a big file then costs little more than its bytes.
        bool raw = false;
        std::size_t bodyBegin = 0;
        std::size_t bodyEnd = 0;
    };
    friend class TIniFile;
    /// Parse, keeping `bytes` without a copy (a file's bytes just read).
    static TIniContent parseOwned(std::string bytes);
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    void makeEntries(Section& section) const;

    std::vector<Section> m_sections;
    std::string m_text; // the parsed bytes; raw sections point into them
};

/// The settings file. Every operation reads the file anew; every change rewrites it whole through a temporary file
/// in the same folder that is renamed over the old one. A file that exists but is not writable makes every write
/// fail (the rename does not get around it). A missing file reads as empty; nothing is created by a read. When the
/// path is a symbolic link, the file it points to is the one rewritten. A file that exists but cannot be read (or is
/// no regular file) reads as empty and makes every write fail.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& Path() const { return m_path; }

    /// The content as the file holds it now (empty when the file is missing or cannot be read).
    TIniContent Load() const;
    /// The content as the file holds it now, empty when the file is missing; nothing when the file exists but
    /// cannot be read (then it must not be rewritten, or its content would be lost).
    std::optional<TIniContent> TryLoad() const;
    /// Replaces the file with `content`. Returns false, leaving the old file untouched, when it cannot be written
    /// or exists but cannot be read (or is no regular file).
    bool Store(const TIniContent& content) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    /// The value as a decimal integer; the default when missing or not an integer (or out of range).
    long long ReadInteger(std::string_view section, std::string_view key, long long defaultValue) const;
    /// ReadInteger with default 1 or 0; true when not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    /// Each write returns false when the file could not be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    bool WriteInteger(std::string_view section, std::string_view key, long long value) const;
    bool WriteBool(std::string_view section, std::string_view key, bool value) const;
    bool EraseSection(std::string_view section) const;

private:
    std::string m_path;
};

/// Texts with blanks and control characters (bytes up to 32) removed at both ends.
std::string TrimIni(std::string_view text);

/// The decimal integer `text` stands for (an optional "+" or "-", then digits only; no blanks), or nothing when it
/// is not one or does not fit in 64 bits.
std::optional<long long> ParseIniInteger(std::string_view text);

} // namespace kelvane
