#pragma once

// A tree of small files in several encodings and the regular expressions asked of it, with the files each must
// find: shared by the engine's, the command line's and the window's tests. The command line's also ask ripgrep
// (rg -U -P) and grep -P where they mean the same.

#include <set>
#include <string>
#include <vector>

#include "query_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane::testing {

inline void AddRegexTree(TempTree& tree)
{
    tree.add(ContentItem("inv1.txt", "Invoice 2026 for ACME\npaid in full\n"));
    tree.add(ContentItem("order.txt", "order 123456 shipped\n"));
    tree.add(ContentItem("order_short.txt", "order 12345 pending\n"));
    tree.add(ContentItem("span.txt", "first line ends\nsecond begins\n"));
    tree.add(ContentItem("crlf.txt", "dos line\r\nnext\r\n"));
    tree.add(ContentItem("blank_line.txt", "above\n\nbelow\n"));
    tree.add(ContentItem("street_de.txt",
        "Die Stra\xC3\x9F"
        "e ist lang\n"));
    // U+1E9E, the capital sharp s.
    tree.add(ContentItem("street_cap.txt",
        "DIE STRA\xE1\xBA\x9E"
        "E\n"));
    tree.add(ContentItem("street_up.txt", "DIE STRASSE IST LANG\n"));
    tree.add(ContentItem("utf16.txt", Utf16LeWithMark("Rechnung invoice 2026 in UTF-16\n")));
    // ISO-8859-1 / code page 1252: "café invoice naïve".
    tree.add(ContentItem("latin1.txt", "caf\xE9 invoice na\xEFve\n"));
    tree.add(ContentItem("words.txt", "catalog cat_food concatenate\n"));
    tree.add(ContentItem("words2.txt", "the cat sat\n"));
    tree.add(ContentItem("case.txt", "MixedCase Token\n"));
    tree.add(ContentItem("empty.txt", ""));
    // "Καλημέρα κόσμε".
    tree.add(ContentItem("greek.txt",
        "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
        "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"));
    tree.add(ContentItem("email.txt", "contact: bob@example.com\n"));
    tree.add(ContentItem("tabs.txt", "key\tvalue\n"));
}

struct RegexCase {
    const char* pattern;
    bool caseSensitive;
    bool wholeWords;
    std::set<std::string> files;
    /// Why rg -U -P finds other files here (it reads UTF-16 with a byte-order mark, but not a code page).
    const char* notLikeRg = nullptr;
    /// Why grep -P finds other files here (it matches line by line and reads no UTF-16).
    const char* notLikeGrep = nullptr;
};

inline const std::vector<RegexCase>& RegexCases()
{
    static const char* const kLatin1 = "a code-page file is not decoded";
    static const char* const kUtf16 = "UTF-16 is not decoded";
    static const char* const kLines = "a match cannot span lines";
    static const std::vector<RegexCase> cases {
        { "order [0-9]{6}", false, false, { "order.txt" } },
        { "order \\d{5}\\b", false, false, { "order_short.txt" } },
        { "ends\\nsecond", false, false, { "span.txt" }, nullptr, kLines },
        { "ends.second", false, false, {} },
        { "(?s)ends.second", false, false, { "span.txt" }, nullptr, kLines },
        { "^second", false, false, { "span.txt" } },
        { "full$", false, false, { "inv1.txt" } },
        { "line\\r$", false, false, { "crlf.txt" } },
        { "^$", false, false, { "blank_line.txt" }, nullptr, kUtf16 },
        { "invoice \\d+", false, false, { "inv1.txt", "utf16.txt" }, nullptr, kUtf16 },
        { "invoice \\d+", true, false, { "utf16.txt" }, nullptr, kUtf16 },
        { "caf\\x{e9}", false, false, { "latin1.txt" }, kLatin1, kLatin1 },
        { "na.ve", false, false, { "latin1.txt" }, kLatin1, kLatin1 },
        { "stra(\\x{df}|ss)e", false, false, { "street_de.txt", "street_cap.txt", "street_up.txt" } },
        // Simple case folding: the sharp s and its capital fold together, "SS" is another text.
        { "stra\\x{df}e", false, false, { "street_de.txt", "street_cap.txt" } },
        { "Stra\\x{df}e", true, false, { "street_de.txt" } },
        { "cat", false, false, { "words.txt", "words2.txt" } },
        { "cat", false, true, { "words2.txt" } },
        { "cat\\w*", false, true, { "words.txt", "words2.txt" } },
        { "mixedcase", true, false, {} },
        { "mixedcase", false, false, { "case.txt" } },
        { "(?i)mixedcase", true, false, { "case.txt" } },
        { "\\p{Greek}+", false, false, { "greek.txt" } },
        { "\\x{39a}\\x{38c}\\x{3a3}\\x{39c}\\x{395}", false, false, { "greek.txt" } },
        { "[\\w.]+@[\\w.]+\\.com", false, false, { "email.txt" } },
        { "key\\tvalue", false, false, { "tabs.txt" } },
        { "\\d{4}", false, true, { "inv1.txt", "utf16.txt" }, nullptr, kUtf16 },
        { "acme|banana", false, false, { "inv1.txt" } },
        { "zzz+", false, false, {} },
    };
    return cases;
}

} // namespace kelvane::testing

namespace kelvane::testing {

/// A pattern PCRE2 cannot compile and the message it is refused with (offsets count bytes of the pattern).
struct RefusedRegex {
    const char* pattern;
    const char* message;
};

inline const std::vector<RefusedRegex>& RefusedRegexes()
{
    static const std::vector<RefusedRegex> cases {
        { "(a", "missing closing parenthesis at offset 2" },
        { "[a", "missing terminating ] for character class at offset 2" },
        { "a{2,1}", "numbers out of order in {} quantifier at offset 5" },
        { "x)", "unmatched closing parenthesis at offset 1" },
        { "*a", "quantifier does not follow a repeatable item at offset 0" },
    };
    return cases;
}

} // namespace kelvane::testing
