#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "content/regex_class_runs.h"

// The sets of texts the analysis of a pattern keeps for each of its pieces, and how pieces combine: what their
// matches can be exactly when that is small, else texts that every match begins with, ends with, or holds.
namespace kelvane::literal_sets {

using TextSet = std::vector<std::string>;

// Limits that keep the sets small enough to search for at once and cheap to combine.
constexpr std::size_t kMaxSet = 16;
constexpr std::size_t kMaxSearched = 8;
constexpr std::size_t kMaxText = 64;
constexpr std::size_t kMaxClass = 16;

struct Info {
    // Every match is one of `exact` (known only when small).
    bool exactKnown = false;
    TextSet exact;
    // Every match begins with one of `prefix`, ends with one of `suffix`, holds one of `required`; a set that
    // holds the empty text says nothing.
    TextSet prefix { std::string() };
    TextSet suffix { std::string() };
    TextSet required { std::string() };
    // The same claims about runs of ASCII classes.
    ClassRuns runs;
};

Info exactly(TextSet texts);
/// A piece that may match anything (what the analysis does not understand).
Info anything();
/// A piece that matches only the empty text (anchors, assertions).
Info emptyMatch();
const TextSet& prefixOf(const Info& info);
const TextSet& suffixOf(const Info& info);
const TextSet& requiredOf(const Info& info);
/// True when no text of the set is empty (and it has one).
bool saysSomething(const TextSet& set);
/// How much a set is worth to a search: long texts pass few candidates, each text is one more scan.
int worth(const TextSet& set);
void sortUnique(TextSet& set);
/// `x` followed by `y`.
Info concat(const Info& x, const Info& y);
/// `x` or `y`.
Info alternate(const Info& x, const Info& y);
/// `x` repeated `min` to `max` times (no `max`: without end).
Info repeat(const Info& x, unsigned min, std::optional<unsigned> max);
TextSet bestOf(std::initializer_list<const TextSet*> sets);
/// `set`, or the longest text all its texts hold when that is worth more.
TextSet withCommonPart(const TextSet& set);

} // namespace kelvane::literal_sets
