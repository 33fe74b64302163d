#include "content/regex_class_runs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "content/regex_literal_sets.h"

// Each run claims only what every match of its piece holds, so that cutting a run (from the side that keeps the
// claim) or dropping it stays true.
namespace kelvane::literal_sets {

namespace {

const ClassRun kNoRun;

ClassRun joined(const ClassRun& a, const ClassRun& b)
{
    ClassRun out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

ClassRun front(const ClassRun& run)
{
    return run.size() <= kMaxRun ? run : ClassRun(run.begin(), run.begin() + kMaxRun);
}

ClassRun back(const ClassRun& run) { return run.size() <= kMaxRun ? run : ClassRun(run.end() - kMaxRun, run.end()); }

// The part of a long run that tells most.
ClassRun bestWindow(const ClassRun& run)
{
    if (run.size() <= kMaxRun)
        return run;
    std::size_t best = 0;
    double bestBits = -1;
    for (std::size_t begin = 0; begin + kMaxRun <= run.size(); ++begin) {
        const double bits = bitsOf(ClassRun(run.begin() + begin, run.begin() + begin + kMaxRun));
        if (bits > bestBits) {
            bestBits = bits;
            best = begin;
        }
    }
    return ClassRun(run.begin() + best, run.begin() + best + kMaxRun);
}

const ClassRun& prefixRunOf(const Info& info, const std::optional<ClassRun>& fixed)
{
    return fixed ? *fixed : info.runs.prefix;
}

const ClassRun& suffixRunOf(const Info& info, const std::optional<ClassRun>& fixed)
{
    return fixed ? *fixed : info.runs.suffix;
}

const ClassRun& mostTelling(std::initializer_list<const ClassRun*> runs)
{
    const ClassRun* best = &kNoRun;
    for (const ClassRun* run : runs) {
        if (bitsOf(*run) > bitsOf(*best))
            best = run;
    }
    return *best;
}

ClassRuns ofFixed(const ClassRun& run)
{
    ClassRuns runs;
    if (run.size() <= kMaxRun) {
        runs.fixed = run;
        return runs;
    }
    runs.prefix = front(run);
    runs.suffix = back(run);
    runs.required = bestWindow(run);
    return runs;
}

} // namespace

std::optional<ClassRun> fixedRunOf(const Info& info)
{
    if (info.runs.fixed)
        return info.runs.fixed;
    if (!info.exactKnown || info.exact.empty())
        return std::nullopt;
    const std::size_t length = info.exact.front().size();
    if (length > kMaxRun)
        return std::nullopt;
    ClassRun run(length);
    for (const std::string& text : info.exact) {
        if (text.size() != length)
            return std::nullopt;
        for (std::size_t k = 0; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            if (byte >= 0x80)
                return std::nullopt;
            run[k].set(byte);
        }
    }
    return run;
}

const ClassRun& requiredRunOf(const Info& info, const std::optional<ClassRun>& fixed)
{
    return fixed ? *fixed : info.runs.required;
}

double bitsOf(const ClassRun& run)
{
    double bits = 0;
    for (const ByteClass& place : run) {
        // An empty class would rule out every text: it says nothing that can be trusted.
        if (place.none())
            return 0;
        bits += std::log2(256.0 / static_cast<double>(place.count()));
    }
    return bits;
}

ClassRuns concatRuns(const Info& x, const Info& y)
{
    const std::optional<ClassRun> fx = fixedRunOf(x);
    const std::optional<ClassRun> fy = fixedRunOf(y);
    if (fx && fy)
        return ofFixed(joined(*fx, *fy));
    ClassRuns runs;
    runs.prefix = fx ? front(joined(*fx, prefixRunOf(y, fy))) : x.runs.prefix;
    runs.suffix = fy ? back(joined(suffixRunOf(x, fx), *fy)) : y.runs.suffix;
    const ClassRun seam = bestWindow(joined(suffixRunOf(x, fx), prefixRunOf(y, fy)));
    runs.required = mostTelling({ &requiredRunOf(x, fx), &requiredRunOf(y, fy), &seam, &runs.prefix, &runs.suffix });
    return runs;
}

ClassRuns alternateRuns(const Info& x, const Info& y)
{
    const std::optional<ClassRun> fx = fixedRunOf(x);
    const std::optional<ClassRun> fy = fixedRunOf(y);
    ClassRuns runs;
    if (fx && fy && fx->size() == fy->size()) {
        ClassRun both = *fx;
        for (std::size_t k = 0; k < both.size(); ++k)
            both[k] |= (*fy)[k];
        runs.fixed = std::move(both);
    }
    return runs;
}

ClassRuns repeatRuns(const Info& x, unsigned min, std::optional<unsigned> max)
{
    const std::optional<ClassRun> fx = fixedRunOf(x);
    ClassRuns runs;
    if (max == 0u) {
        runs.fixed = ClassRun();
        return runs;
    }
    if (min == 0)
        return runs;
    if (!fx) {
        runs.prefix = x.runs.prefix;
        runs.suffix = x.runs.suffix;
        runs.required = x.runs.required;
        return runs;
    }
    // The first `min` repeats begin every match and the last `min` end it; no more than the longest run is built.
    ClassRun power;
    for (unsigned k = 0; k < min && power.size() <= 2 * kMaxRun; ++k)
        power = joined(power, *fx);
    const bool wholeKnown = max == min && power.size() <= kMaxRun;
    if (wholeKnown) {
        runs.fixed = std::move(power);
        return runs;
    }
    if (fx->empty())
        return runs;
    runs.prefix = front(power);
    runs.suffix = back(power);
    runs.required = bestWindow(power);
    return runs;
}

namespace {

ClassRun withBothCases(ClassRun run, bool foldAscii)
{
    if (foldAscii) {
        for (ByteClass& place : run) {
            for (char upper = 'A'; upper <= 'Z'; ++upper) {
                if (place.test(static_cast<std::size_t>(upper)))
                    place.set(static_cast<std::size_t>(upper - 'A' + 'a'));
            }
        }
    }
    if (bitsOf(run) == 0)
        return {};
    return run;
}

} // namespace

ClassRun requiredRun(const Info& info, bool foldAscii)
{
    return withBothCases(requiredRunOf(info, fixedRunOf(info)), foldAscii);
}

ClassRun prefixRun(const Info& info, bool foldAscii)
{
    return withBothCases(prefixRunOf(info, fixedRunOf(info)), foldAscii);
}

} // namespace kelvane::literal_sets
