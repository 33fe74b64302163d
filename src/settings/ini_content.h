#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane {

/// The parsed content of an INI text: sections of key lines and comment lines, in file order.
/// Section and key names compare without regard to ASCII letter case; the first match wins.
///
/// Parsing reads the text once and keeps it: a section stays a range of the text until it is looked into or
/// changed, so reading and rewriting cost about what the bytes cost, whatever the file's shape (a few huge values,
/// millions of sections). Sections are found through a table of name hashes made by the parse, keys through a map
/// made for a section at its first lookup. Move-only.
class TIniContent {
public:
    TIniContent();
    ~TIniContent();
    TIniContent(TIniContent&&) noexcept;
    TIniContent& operator=(TIniContent&&) noexcept;
    TIniContent(const TIniContent&) = delete;
    TIniContent& operator=(const TIniContent&) = delete;

    /// Parses a whole file's bytes. Lines split at CR, LF or CR LF and are trimmed (blanks and control characters);
    /// empty lines are skipped; a comment (";") before any section becomes a section of its own; "[name]" opens a
    /// section; a key line splits at its first "=" (both sides trimmed), a line without "=" is an entry with an
    /// empty key; key lines before the first section are dropped.
    /// The content keeps `bytes` (moved in, a file's bytes just read need no copy).
    static TIniContent Parse(std::string bytes);

    /// The file text: each section's header and entries, an empty line after every section but the last,
    /// CR LF line ends (the last line too), no byte-order mark.
    std::string Serialize() const;

    /// The value of `key` in `section`, a quoted value ("..." or '...', two characters or more) without its
    /// quotes; nothing when the section or key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    /// Calls `visit` with the key and the value (as Value gives it) of each key line of the first section named
    /// `section`, in file order; comment lines are left out. One pass over the section, for readers of many keys
    /// (a list). The views are valid during the call only.
    void ForEachValue(
        std::string_view section, const std::function<void(std::string_view key, std::string_view value)>& visit) const;

    /// Sets a value: a missing section is appended at the end, a missing key at the end of its section, an
    /// existing key keeps its place. Every CR and LF in the section name, the key or the value becomes a blank, so
    /// that no text can start a line of its own in the file, and the key is trimmed as a reading would trim it.
    /// Does nothing when the section name or the key is empty, or when the key is one that no key line can hold
    /// (one that holds "=" or starts with ";" or "["): it would come back as another key, a comment or a section.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    /// Appends a section `name` at the end with these key lines in this order, without looking for sections or
    /// keys of the same names (for a section just erased). Names and values are written as SetValue writes them;
    /// pairs whose key SetValue would refuse are left out. Does nothing when `name` is empty.
    void AppendSection(std::string_view name, const std::vector<std::pair<std::string, std::string>>& values);

    /// Removes the section `name` and every section named `name` + "." or `name` + "\" followed by anything.
    void EraseSection(std::string_view name);

    /// Makes the content what a reading of its text would give: the values written since the last call lose the
    /// blanks and control characters at their ends, which is all a reading changes in what this class writes.
    /// Every write to the file reads the file first; a series of writes made in memory gives the file that the
    /// same writes made one by one would, when this runs before each of them.
    void Settle();

    /// The names of the sections, in order (comment sections included, as their comment text).
    std::vector<std::string> SectionNames() const;

private:
    struct Storage;
    struct Entry {
        std::string_view key;
        std::string_view value;
        bool comment = false; // a comment line, kept as `value`
    };
    // The entries of a section that has been changed, or looked into more than once.
    struct Body {
        std::vector<Entry> entries;
        // Open addressing by key hash: 1 + the index of the first entry of each key, 0 for a free slot. Made by the
        // first lookup that needs it; a short section is searched entry by entry.
        std::vector<std::uint32_t> slots;
        std::size_t keys = 0; // keys in `slots`
    };
    enum class Kind : std::uint8_t { Section, Comment, Erased };
    struct Section {
        std::uint64_t nameBegin = 0; // offset of the name in the text, or the index of an added text
        std::uint32_t body = 0; // 1 + the index of its Body, 0 while the section is still a range of the text
        Kind kind = Kind::Section;
        bool nameAdded = false;
        bool lookedInto = false; // a key was looked up in it once, from the text; the next lookup makes a Body
    };
    // What a lookup by name compares first, kept apart from the sections so that a scan stays small.
    struct NameKey {
        std::uint32_t hash = 0;
        std::uint32_t size = 0;
    };

    std::string_view text() const;
    std::string_view nameOf(std::size_t section) const;
    std::pair<std::size_t, std::size_t> bodyRange(std::size_t section) const;
    std::string_view addText(std::string text);
    std::size_t addSection(std::string name);
    std::size_t findSection(std::string_view name) const;
    Body& bodyOf(std::size_t section) const;
    static std::size_t findKey(Body& body, std::string_view key);
    static void indexKey(Body& body, std::uint32_t entry);
    template <typename Visit> void forEachEntry(std::size_t section, Visit visit) const;

    std::unique_ptr<Storage> m_storage; // the parsed bytes and the texts written since: views into it stay valid
    std::size_t m_parsedSections = 0;
    // Lookups fill these in as they go: a section's Body and key map, and the sections found by name.
    mutable std::vector<Section> m_sections;
    mutable std::vector<Body> m_bodies;
    std::vector<NameKey> m_names;
    mutable std::unordered_map<std::string, std::size_t> m_found; // lower-case name -> section, or npos
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_unsettled; // body, entry
};

} // namespace kelvane
