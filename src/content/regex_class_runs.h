#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

// Runs of ASCII byte classes that matches of a pattern's pieces hold: "[0-9]{3}-[0-9]{4}" holds no text worth a
// search, but every match is seven digits around a hyphen, which a look at a file's bytes can rule out as well.
namespace kelvane::literal_sets {

struct Info;

/// The ASCII characters one place of a run may take.
using ByteClass = std::bitset<128>;
/// Consecutive places, each with its class.
using ClassRun = std::vector<ByteClass>;

/// The longest run kept; a longer one is cut to its most telling part.
constexpr std::size_t kMaxRun = 16;

struct ClassRuns {
    /// Every match is exactly this run (one ASCII character of each class in turn); unset when that is not known
    /// or when the piece's exact texts tell it (fixedRunOf).
    std::optional<ClassRun> fixed;
    /// Every match begins with, ends with, holds this run; empty says nothing.
    ClassRun prefix;
    ClassRun suffix;
    ClassRun required;
};

/// The run every match of `info` is, from its own claim or from its exact texts when they all have one length and
/// are ASCII; nothing when neither tells.
std::optional<ClassRun> fixedRunOf(const Info& info);
/// The run every match of `info` holds, given what fixedRunOf said of it.
const ClassRun& requiredRunOf(const Info& info, const std::optional<ClassRun>& fixed);
/// How much a run tells: the bits of a byte that its classes rule out, summed over its places.
double bitsOf(const ClassRun& run);
/// The runs of `x` followed by `y`.
ClassRuns concatRuns(const Info& x, const Info& y);
/// The runs of `x` or `y`: only a run both are, place by place, when they have one length.
ClassRuns alternateRuns(const Info& x, const Info& y);
/// The runs of `x` repeated `min` to `max` times (no `max`: without end).
ClassRuns repeatRuns(const Info& x, unsigned min, std::optional<unsigned> max);
/// The run every match of `info` holds, with the lower-case letter beside each upper-case one when the letters of
/// the pattern's literals were upper-cased (`foldAscii`).
ClassRun requiredRun(const Info& info, bool foldAscii);
/// The same for the run every match of `info` begins with.
ClassRun prefixRun(const Info& info, bool foldAscii);

} // namespace kelvane::literal_sets
