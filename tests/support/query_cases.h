#pragma once

// A tree of small files in several encodings and the queries asked of it, with the files each must find: shared
// by the engine's tests, the command line's, which also ask ugrep where it means the same, and the window's.

#include <vector>

#include "text_cases.h"

namespace kelvane::testing {

inline void AddQueryTree(TempTree& tree)
{
    AddCommonTextFiles(tree);
    tree.add(ContentItem("inv2.txt", "invoice 2025 draft\n"));
    tree.add(ContentItem("inv3.txt", "The invoices of 2026 are a draft.\n"));
    tree.add(ContentItem("phrase_line.txt", "please pay the invoice\n2026 total\n"));
    tree.add(ContentItem("phrase_space.txt", "invoice   2026 with blanks\n"));
    tree.add(ContentItem("near.txt", "alpha one two three beta\n"));
    tree.add(ContentItem("near_far.txt", "alpha one two three four beta\n"));
    tree.add(ContentItem("or_a.txt", "apple only\n"));
    tree.add(ContentItem("or_b.txt", "banana only\n"));
}

/// The queries, each with the files it finds; its peer is ugrep --bool --files.
inline const std::vector<TextCase>& QueryCases()
{
    const char* kPhraseSpacing = "a phrase matches across any run of white space; ugrep takes the spacing typed";
    const char* kNear = "ugrep has no NEAR";
    const char* kFullFolding = "ugrep folds letter case one character to one, so not ß to SS";
    const char* kCodePage = "ugrep does not decode a code page";
    static const std::vector<TextCase> cases {
        { "invoice", false, false,
            { "inv1.txt", "inv2.txt", "inv3.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt", "latin1.txt" } },
        { "invoice 2026", false, false,
            { "inv1.txt", "inv3.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "invoice 2026 -draft", false, false, { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "invoice NOT draft", false, false,
            { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt", "latin1.txt" } },
        { "2025|2026", false, false,
            { "inv1.txt", "inv2.txt", "inv3.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "2025 OR 2026", false, false,
            { "inv1.txt", "inv2.txt", "inv3.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "\"invoice 2026\"", false, false, { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" },
            kPhraseSpacing },
        { "\"invoice 2026\" -acme", false, false, { "phrase_line.txt", "phrase_space.txt", "utf16.txt" },
            kPhraseSpacing },
        { "\"pay the invoice\"", false, false, { "phrase_line.txt" } },
        { "(apple|banana) only", false, false, { "or_a.txt", "or_b.txt" } },
        { "apple banana", false, false, {} },
        { "only -apple -banana", false, false, {} },
        { "alpha NEAR/3 beta", false, false, { "near.txt" }, kNear },
        { "alpha NEAR/4 beta", false, false, { "near.txt", "near_far.txt" }, kNear },
        { "alpha NEAR/2 beta", false, false, {}, kNear },
        { "beta NEAR/3 alpha", false, false, { "near.txt" }, kNear },
        { "alpha NEAR beta", false, false, { "near.txt", "near_far.txt" }, kNear },
        { "alpha NEAR/0 one", false, false, { "near.txt", "near_far.txt" }, kNear },
        { "one NEAR/1 three", false, false, { "near.txt", "near_far.txt" }, kNear },
        { "one NEAR/0 three", false, false, {}, kNear },
        { "total NEAR/0 2026", false, false, { "phrase_line.txt" }, kNear },
        { "\"invoice 2026\" NEAR/0 total", false, false, { "phrase_line.txt" }, kNear },
        { "ist NEAR/1 lang", false, false, { "street_de.txt", "street_up.txt" }, kNear },
        { "stra\xC3\x9F"
          "e",
            false, false, { "street_de.txt", "street_up.txt" }, kFullFolding },
        { "STRASSE", false, false, { "street_de.txt", "street_up.txt" }, kFullFolding },
        { "Stra\xC3\x9F"
          "e",
            true, false, { "street_de.txt" } },
        { "stra\xC3\x9F"
          "e",
            true, false, {} },
        { "Strasse", true, false, {} },
        { "cat", false, false, { "words.txt", "words2.txt" } },
        { "cat", false, true, { "words2.txt" } },
        { "cat_food", false, true, { "words.txt" } },
        { "invoice", false, true,
            { "inv1.txt", "inv2.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt", "latin1.txt" } },
        { "invoice 2026 -draft", false, true, { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "mixedcase", false, false, { "case.txt" } },
        { "mixedcase", true, false, {} },
        { "MixedCase Token", true, false, { "case.txt" } },
        { "caf\xC3\xA9", false, false, { "latin1.txt" }, kCodePage },
        { "NA\xC3\x8FVE invoice", false, false, { "latin1.txt" }, kCodePage },
        { "rechnung", false, false, { "utf16.txt" } },
        { "utf-16", false, false, { "utf16.txt" } },
        { "paid (full|empty)", false, false, { "inv1.txt" } },
        { "(invoice -draft) | apple", false, false,
            { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt", "latin1.txt", "or_a.txt" } },
        { "NOT draft invoice 2026", false, false, { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "draft AND 2025", false, false, { "inv2.txt" } },
        { "invoice AND NOT (2025 | 2026)", false, false, { "latin1.txt" } },
        { "2026 -\"the invoices\"", false, false, { "inv1.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt" } },
        { "Invoice -ACME", true, false, {} },
        { "invoice -ACME", true, false,
            { "inv2.txt", "inv3.txt", "phrase_line.txt", "phrase_space.txt", "utf16.txt", "latin1.txt" } },
    };
    return cases;
}

/// Queries refused, with the message each gets.
inline const std::vector<RefusedText>& RefusedQueries()
{
    static const std::vector<RefusedText> cases {
        { "", "the query is empty" },
        { "   ", "the query is empty" },
        { "a (b", "missing ')' for the '(' at position 3" },
        { "a b)", "')' without its '(' at position 4" },
        { "()", "empty parentheses at position 1" },
        { "a OR", "'OR' at position 3 needs a term on each side" },
        { "| a", "'|' at position 1 needs a term on each side" },
        { "a | | b", "'|' at position 3 needs a term on each side" },
        { "a AND", "'AND' at position 3 needs a term on each side" },
        { "a NOT", "'NOT' at position 3 needs a term after it" },
        { "a -", "'-' at position 3 needs a term after it" },
        { "\"a b", "missing closing quote for the phrase at position 1" },
        { "\"  \"", "empty phrase at position 1" },
        { "a NEAR/x b", "'NEAR/' needs a number of words from 0 to 1000000 at position 3" },
        { "(a b) NEAR c", "'NEAR' at position 7 needs a word or a phrase on each side" },
        { "a NEAR", "'NEAR' at position 3 needs a word or a phrase on each side" },
        { "-a",
            "the query needs a word or a phrase that must occur: NOT and '-' alone would match every file "
            "without it" },
        { "NOT a -b",
            "the query needs a word or a phrase that must occur: NOT and '-' alone would match every file "
            "without it" },
        { "a | -b",
            "the query needs a word or a phrase that must occur: NOT and '-' alone would match every file "
            "without it" },
    };
    return cases;
}

} // namespace kelvane::testing
