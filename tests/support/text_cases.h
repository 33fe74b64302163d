#pragma once

// What the tables of texts to find share, whatever their mode: a case and a refused text, the files every mode's
// tree holds, and the mode itself as the engine, the command line and the window name it. The tables are in
// query_cases.h and regex_cases.h; text_mode_tables.h lists them.

#include <set>
#include <string>
#include <vector>

#include "content/text_query.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::testing {

/// One text asked of a mode's tree, with the files it must find.
struct TextCase {
    const char* text;
    bool caseSensitive;
    bool wholeWords;
    std::set<std::string> files;
    /// Why the mode's first peer finds other files here (ugrep --bool for a query, rg -U -P for a pattern);
    /// null where it means the same.
    const char* notLikePeer = nullptr;
    /// The same for its second peer (grep -P for a pattern).
    const char* notLikeSecondPeer = nullptr;
};

/// A text the mode refuses, with the message it gets.
struct RefusedText {
    const char* text;
    const char* message;
};

/// One mode of the text to find with its tree and its tables.
struct TextModeTable {
    /// The mode's item in the window's mode box, and the name of its tests.
    const char* name;
    TTextMode mode;
    /// The command line's option for a text of this mode.
    const char* option;
    void (*addTree)(TempTree&);
    const std::vector<TextCase>& (*cases)();
    const std::vector<RefusedText>& (*refused)();
};

/// UTF-16 little-endian with its byte-order mark, of an ASCII text.
inline std::string Utf16LeWithMark(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

/// The files every mode's tree holds: an invoice, a sharp s and its upper-case spelling, UTF-16, a code page,
/// words inside words, letter case and an empty file.
inline void AddCommonTextFiles(TempTree& tree)
{
    tree.add(ContentItem("inv1.txt", "Invoice 2026 for ACME\npaid in full\n"));
    tree.add(ContentItem("street_de.txt",
        "Die Stra\xC3\x9F"
        "e ist lang\n"));
    tree.add(ContentItem("street_up.txt", "DIE STRASSE IST LANG\n"));
    tree.add(ContentItem("utf16.txt", Utf16LeWithMark("Rechnung invoice 2026 in UTF-16\n")));
    // ISO-8859-1 / code page 1252: "café invoice naïve".
    tree.add(ContentItem("latin1.txt", "caf\xE9 invoice na\xEFve\n"));
    tree.add(ContentItem("words.txt", "catalog cat_food concatenate\n"));
    tree.add(ContentItem("words2.txt", "the cat sat\n"));
    tree.add(ContentItem("case.txt", "MixedCase Token\n"));
    tree.add(ContentItem("empty.txt", ""));
}

/// A case as a trace names it: the text and the switches it is asked with.
inline std::string CaseTrace(const TextCase& c)
{
    return std::string(c.text) + (c.caseSensitive ? " (case)" : "") + (c.wholeWords ? " (words)" : "");
}

} // namespace kelvane::testing
