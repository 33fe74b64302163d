#pragma once

#include <optional>
#include <string>
#include <string_view>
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

    /// Sets a value: a missing section is appended at the end, a missing key at the end of its section, an
    /// existing key keeps its place. Does nothing when section or key is empty.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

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
    };
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;

    std::vector<Section> m_sections;
};

/// The settings file. Every operation reads the file anew; every change rewrites it whole through a temporary file
/// in the same folder that is renamed over the old one. A file that exists but is not writable makes every write
/// fail (the rename does not get around it). A missing file reads as empty; nothing is created by a read.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& Path() const { return m_path; }

    /// The content as the file holds it now (empty when the file is missing or cannot be read).
    TIniContent Load() const;
    /// Replaces the file with `content`. Returns false, leaving the old file untouched, when it cannot be written.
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

/// The decimal integer `text` stands for, or nothing when it is not one (or does not fit in 64 bits).
std::optional<long long> ParseIniInteger(std::string_view text);

} // namespace kelvane
