#pragma once

// A tree of small files in several encodings and the regular expressions asked of it, with the files each must
// find: shared by the engine's, the command line's and the window's tests. The command line's also ask ripgrep
// (rg -U -P) and grep -P where they mean the same.

#include <vector>

#include "text_cases.h"

namespace kelvane::testing {

inline void AddRegexTree(TempTree& tree)
{
    AddCommonTextFiles(tree);
    tree.add(ContentItem("order.txt", "order 123456 shipped\n"));
    tree.add(ContentItem("order_short.txt", "order 12345 pending\n"));
    tree.add(ContentItem("span.txt", "first line ends\nsecond begins\n"));
    tree.add(ContentItem("crlf.txt", "dos line\r\nnext\r\n"));
    tree.add(ContentItem("blank_line.txt", "above\n\nbelow\n"));
    // U+1E9E, the capital sharp s.
    tree.add(ContentItem("street_cap.txt",
        "DIE STRA\xE1\xBA\x9E"
        "E\n"));
    // "Καλημέρα κόσμε".
    tree.add(ContentItem("greek.txt",
        "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
        "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"));
    tree.add(ContentItem("email.txt", "contact: bob@example.com\n"));
    tree.add(ContentItem("tabs.txt", "key\tvalue\n"));
}

/// The patterns, each with the files it finds; its peers are rg -U -P (which reads UTF-16 with a byte-order mark,
/// but not a code page) and grep -P (which matches line by line and reads no UTF-16).
inline const std::vector<TextCase>& RegexCases()
{
    static const char* const kLatin1 = "a code-page file is not decoded";
    static const char* const kUtf16 = "UTF-16 is not decoded";
    static const char* const kLines = "a match cannot span lines";
    static const std::vector<TextCase> cases {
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

/// Patterns PCRE2 cannot compile and the message each is refused with (offsets count bytes of the pattern).
inline const std::vector<RefusedText>& RefusedRegexes()
{
    static const std::vector<RefusedText> cases {
        { "(a", "missing closing parenthesis at offset 2" },
        { "[a", "missing terminating ] for character class at offset 2" },
        { "a{2,1}", "numbers out of order in {} quantifier at offset 5" },
        { "x)", "unmatched closing parenthesis at offset 1" },
        { "*a", "quantifier does not follow a repeatable item at offset 0" },
    };
    return cases;
}

} // namespace kelvane::testing
