#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kelvane {

enum class RegexByteForm;
enum class RegexEngine;
class TClassRunScan;
class TLiteralSet;

/// What a matcher of a file's whole text found.
struct TWholeTextMatch {
    bool Matched = false;
    /// The first hit: bytes [Offset, Offset + Length) of the text.
    std::size_t Offset = 0;
    std::size_t Length = 0;
    /// The matcher gave up on this text (a limit of its own): it counts as not matching.
    bool CutShort = false;
};

/// Matches the whole decoded text of one file at a time (UTF-8, possibly with invalid bytes). One object serves
/// one thread.
class TWholeTextMatcher {
public:
    virtual ~TWholeTextMatcher() = default;
    /// Looks for the first hit in `utf8Text`.
    virtual TWholeTextMatch Match(std::string_view utf8Text) = 0;
    /// One step over a text that comes in parts: the first hit at or after `startOffset` of what is kept of it,
    /// final when Matched or CutShort (or with `last`, the end of the text); otherwise no hit begins before
    /// `resumeAt`, where the next step starts once more text is there. `text` keeps LookbehindChars characters and
    /// one more before `startOffset`. A matcher that cannot go by parts keeps the whole text (`resumeAt` 0).
    virtual TWholeTextMatch MatchSegment(
        std::string_view text, std::size_t startOffset, bool last, std::size_t& resumeAt)
    {
        resumeAt = 0;
        if (last && startOffset == 0)
            return Match(text);
        return {};
    }
    /// How many characters before a place a hit tried there may look at.
    virtual std::size_t LookbehindChars() const { return 0; }
    /// False when a file of `bytes`, whose text they give in `form`, cannot hold a hit once decoded, so that it
    /// need not be decoded; true when it may, or when the matcher cannot tell.
    virtual bool MayMatchBytes(std::string_view /*bytes*/, RegexByteForm /*form*/) const { return true; }
    /// The longest run of bytes MayMatchBytes looks for in `form` (blocks looked at one by one must share one byte
    /// less); 0 when it looks for nothing.
    virtual std::size_t LongestRequiredBytes(RegexByteForm /*form*/) const { return 0; }
    /// Texts every hit begins with, in a file's bytes of `form`, when hits may be tried one at a time in stretches
    /// of the text (MatchAtInPart); null when they may not.
    virtual const TLiteralSet* PrefixesIn(RegexByteForm /*form*/) const { return nullptr; }
    /// Where PrefixesIn has nothing: a run of ASCII character classes every hit begins with, in the same way.
    virtual const TClassRunScan* PrefixRunIn(RegexByteForm /*form*/) const { return nullptr; }
    /// When every hit lies within one line and holds one of these texts (bytes of `form`): the lines without them
    /// hold none, and a line matched by itself gives the hits it holds. Null otherwise.
    virtual const TLiteralSet* LineTextsIn(RegexByteForm /*form*/) const { return nullptr; }
    /// Tries the hit that begins at byte `at` of `text`, a stretch of the decoded text that goes on past its end
    /// unless `whole`: Matched with the hit, neither (no hit begins there), or CutShort when the stretch cannot
    /// tell.
    virtual TWholeTextMatch MatchAtInPart(std::string_view /*text*/, std::size_t /*at*/, bool /*whole*/)
    {
        TWholeTextMatch untold;
        untold.CutShort = true;
        return untold;
    }
};

/// A compiled pattern that every thread may share: each thread takes a matcher of its own from it.
class TWholeTextMatcherSource {
public:
    virtual ~TWholeTextMatcherSource() = default;
    /// A new matcher of the pattern, for the calling thread alone.
    virtual std::unique_ptr<TWholeTextMatcher> NewMatcher() const = 0;
};

/// Compiles a regular expression for the search of whole texts: letter case as `caseSensitive` says, hits only of
/// whole words with `wholeWords`. Returns null when the pattern cannot be used, with the reason (and where in the
/// pattern) in `error`.
std::shared_ptr<const TWholeTextMatcherSource> CompileRegexSource(
    std::string_view pattern, bool caseSensitive, bool wholeWords, std::string* error);
/// The same with the engine chosen: the interpreter alone serves a system that refuses JIT code, and the tests that
/// hold its answers to those of JIT.
std::shared_ptr<const TWholeTextMatcherSource> CompileRegexSource(
    std::string_view pattern, bool caseSensitive, bool wholeWords, std::string* error, RegexEngine engine);

} // namespace kelvane
