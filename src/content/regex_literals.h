#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// Texts that every match of a regular expression holds, read from the pattern before any file is searched, so
/// that a text without them is passed by without running the pattern. The analysis is conservative: what it does
/// not understand teaches it nothing, and a construct it cannot place (backreferences, conditionals, verbs, \K,
/// \G, extended mode, ...) leaves both lists empty.
struct TRegexLiterals {
    /// Every match begins with one of these texts (all non-empty); empty when that is not known.
    std::vector<std::string> Prefixes;
    /// Every match holds at least one of these texts (all non-empty); empty when nothing is known.
    std::vector<std::string> Required;
    /// Every match holds a run of consecutive ASCII characters, one of each of these classes in turn (codes below
    /// 128, the lower-case letters beside the upper-case ones when FoldAscii); empty when nothing is known. It may
    /// tell more than Required, as "[0-9]{3}-[0-9]{4}" does.
    std::vector<std::bitset<128>> RequiredClasses;
    /// Every match begins with a run of these classes, as RequiredClasses; empty when nothing is known.
    std::vector<std::bitset<128>> PrefixClasses;
    /// Some letters of the literals match in either case: they are held upper-cased, and the texts are to be
    /// found with every ASCII letter of the haystack upper-cased (a letter that had to match exactly is then
    /// found in either case too, which only adds candidates). Only ASCII letters other than k and s are taken
    /// this way: Unicode folds the Kelvin sign and the long s onto those two.
    bool FoldAscii = false;
    /// The pattern holds lookaheads or lookbehinds: its matches depend on text outside them.
    bool Lookarounds = false;
    /// No match holds a line break, looks around itself or at the text's own ends: each lies within one line, and
    /// a line matched by itself gives the hits it holds in the whole text.
    bool WithinLines = false;
};

/// Reads what the pattern's matches must hold. `pattern` is one that compiled (PCRE2 syntax, UTF mode, multi-line),
/// `caseSensitive` as it was compiled with.
TRegexLiterals ExtractRegexLiterals(std::string_view pattern, bool caseSensitive);

/// The number of bytes of PCRE2's start-of-pattern items ("(*UTF)", "(*LIMIT_MATCH=9)", newline conventions ...)
/// at the front of `pattern`: those are only taken there.
std::size_t RegexStartItemsLength(std::string_view pattern);

} // namespace kelvane
