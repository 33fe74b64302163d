#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
typedef struct pcre2_real_code_8 pcre2_code_8;

namespace kelvane {

class TClassRunScan;
class TLiteralSet;

/// How one match call over a text ended.
enum class RegexOutcome {
    NotMatched,
    Matched,
    /// The match or depth limit (or the memory the limits allow) ran out before an answer: the pattern backtracks
    /// without end on this text. A search counts such a file as not matching and reports how many there were.
    CutShort,
};

/// The answer of one match call: with Matched, the first hit's place in the text in bytes.
struct RegexMatch {
    RegexOutcome Outcome = RegexOutcome::NotMatched;
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

/// Which of PCRE2's engines runs the matches.
enum class RegexEngine {
    /// The JIT-compiled code where the system allows it (it needs memory that can be made executable), the
    /// interpreter otherwise.
    Jit,
    /// Always the interpreter (for tests that compare the two, and for a system that forbids JIT).
    Interpreter,
};

/// Whether texts that every match must hold are looked for before the pattern runs.
enum class RegexPrefilter {
    /// A text without them is passed by at the speed of a byte search, and when every match begins with one of
    /// them the pattern is tried only where they occur. The answers are those of the pattern alone.
    On,
    /// The pattern runs over every text (for tests that compare the two).
    Off,
};

/// How the bytes of a file stand for its decoded text, for the look at them before decoding.
enum class RegexByteForm {
    /// The text is the bytes as they are (UTF-8, possibly with bytes that are not).
    Utf8,
    /// Each ASCII character of the text is that same byte of the file, and no other byte stands for one (the
    /// single-byte code pages).
    AsciiCompatible,
    Utf16Le,
    Utf16Be,
};

/// A regular expression (PCRE2 syntax) matched against the whole decoded text of a file, given as UTF-8.
///
/// The pattern is compiled in UTF mode with Unicode properties for \w, \d, \b and the POSIX classes. The text is
/// one string, so a pattern may span lines: `\n` matches a line break, `.` matches any character but the line
/// break `\n`, `^` and `$` match at the start and end of every line as well as of the text (multi-line mode). Only
/// `\n` ends a line; `\r` is an ordinary character (`\R` matches any line break). Bytes that are not valid UTF-8
/// are allowed in the text and are matched by nothing, not even `.` or a negated class: a hit never contains them,
/// and an empty hit never stands right before them.
///
/// Ignoring case uses Unicode's simple case folding, one character to one: "straße" finds "STRAẞE" but not
/// "STRASSE", which the literal text search (full folding) finds.
///
/// Whole words: a hit must be neither preceded nor followed by a word character (a letter, digit or underscore
/// in any script), as `grep -w` and `rg -w` have it; a pattern that starts or ends with a non-word character
/// ("-x") still needs no word character next to it rather than a word boundary inside it.
///
/// The limits stop a pattern that backtracks without end within a fraction of a second (on a text of 100,000 a's
/// and a b, `(a+)+$` is cut short after some 20 ms with JIT, some 150 ms in the interpreter). They also cut short
/// what keeps a backtracking point per character over a very long stretch, such as a repeated group over some
/// hundreds of thousands of characters (`(?:x|y)*` over 300,000 x's in the interpreter, a million with JIT).
///
/// The compiled code is shared, read-only, by every copy; each copy has its own match data and JIT stack, so a
/// search gives every worker thread its own copy (made once per thread, not per file: a copy allocates). One copy
/// must not be used by two threads at once.
class TRegexMatcher {
public:
    /// Backtracking steps one match call may take (for each place in the text it tries a match from).
    static constexpr unsigned kMatchLimit = 10'000'000;
    /// Nested backtracking points the interpreter may keep.
    static constexpr unsigned kDepthLimit = 1'000'000;
    /// Memory, in KiB, the interpreter may take for its backtracking points.
    static constexpr unsigned kHeapLimitKib = 64 * 1024;
    /// Largest JIT stack, in bytes.
    static constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;

    /// Compiles `pattern`. On failure returns nothing and, when `error` is given, sets it to PCRE2's message and
    /// the position in the pattern where it found the fault, as "missing closing parenthesis at offset 2" (the
    /// offset counts bytes of `pattern`, whatever `wholeWords` adds). An empty pattern matches every non-empty text at
    /// 0. `engine` chooses between JIT-compiled code and the interpreter; both give the same answers.
    static std::optional<TRegexMatcher> Compile(std::string_view pattern, bool caseSensitive, bool wholeWords,
        std::string* error, RegexEngine engine = RegexEngine::Jit, RegexPrefilter prefilter = RegexPrefilter::On);

    /// A copy that shares the compiled code and has match data and a JIT stack of its own.
    TRegexMatcher(const TRegexMatcher& other);
    TRegexMatcher& operator=(const TRegexMatcher& other);
    TRegexMatcher(TRegexMatcher&& other) noexcept;
    TRegexMatcher& operator=(TRegexMatcher&& other) noexcept;
    ~TRegexMatcher();

    /// Finds the first hit in `text` that starts at or after byte `startOffset` (what comes before it is still
    /// seen by lookbehinds, `\b` and whole words). Returns Matched with the hit's offset and length in bytes,
    /// NotMatched, or CutShort when a limit stopped the match; a `startOffset` past the end gives NotMatched. An
    /// empty text, a file without a single line, holds nothing and gives NotMatched whatever the pattern (as with
    /// grep and rg, `^$` or an empty pattern finds no empty file).
    RegexMatch Match(std::string_view text, std::size_t startOffset = 0);

    /// False when a file whose bytes are `bytes` in `form` cannot hold a match once decoded: it lacks every ASCII
    /// part of the texts that every match holds. True when it may, and whenever nothing is known of the pattern's
    /// matches. Reads only what every copy shares.
    bool MayMatchBytes(std::string_view bytes, RegexByteForm form) const;

    /// The length in bytes of the longest text MayMatchBytes looks for in `form`, so that a file may be looked at
    /// block by block with blocks that share this many bytes less one; 0 when it looks for none (and passes
    /// nothing by).
    std::size_t LongestRequiredBytes(RegexByteForm form) const;

    /// The texts that every hit begins with, in the bytes of a file of `form` (Utf8, or AsciiCompatible when they
    /// are all ASCII), when hits may be tried one place at a time in a stretch of the text (MatchAtInPart): the
    /// pattern has no lookarounds of its own. Null otherwise.
    const TLiteralSet* PrefixesIn(RegexByteForm form) const;

    /// Where PrefixesIn has nothing: a run of ASCII classes every hit begins with, in the bytes of a file of `form`
    /// (Utf8 or AsciiCompatible), when hits may be tried one place at a time in a stretch (MatchAtInPart). Null
    /// otherwise.
    const TClassRunScan* PrefixRunIn(RegexByteForm form) const;

    /// When every hit lies within one line and holds one of the texts of the set returned, in the bytes of a file
    /// of `form` (Utf8 or AsciiCompatible): only the lines holding one of them need be matched, each by itself, in
    /// their order. Null otherwise.
    const TLiteralSet* LineTextsIn(RegexByteForm form) const;

    /// Tries the hit that begins at byte `at` of `text`, a stretch of a longer text that goes on past its end
    /// unless `whole` (and from which what lies before it is missing, so `at` must be some characters in).
    /// Matched: the hit there, whatever follows; NotMatched: no hit begins there, whatever follows; CutShort: the
    /// stretch does not tell (the attempt reached its end, or a limit stopped it). Only where PrefixesIn or
    /// PrefixRunIn is set.
    RegexMatch MatchAtInPart(std::string_view text, std::size_t at, bool whole);

    /// One step of matching a text that comes in segments, each call given what is kept of the text so far: the
    /// first hit that starts at or after `startOffset`, as Match would find it in the whole text, when this part
    /// of it already tells. With `last` (the text ends here) it is Match itself. Otherwise Matched and CutShort are
    /// final, and NotMatched sets `resumeAt` (from `startOffset` to the end of `text`): no hit begins before it, and
    /// the next step must start there with `text` grown. What lies before `startOffset` must hold what the
    /// pattern looks back at (LookbehindChars characters and one more), and `text` must end on a character.
    RegexMatch MatchSegment(std::string_view text, std::size_t startOffset, bool last, std::size_t& resumeAt);

    /// How many characters before a place a match tried there may look at (its lookbehinds).
    std::size_t LookbehindChars() const;

    /// Whether the matches run JIT-compiled code.
    bool UsesJit() const;

private:
    struct Code;
    struct Scratch;
    explicit TRegexMatcher(std::shared_ptr<const Code> code);
    int runMatch(const pcre2_code_8* code, std::string_view text, std::size_t start, std::uint32_t options);
    RegexMatch matchFromPrefixes(std::string_view text, std::size_t startOffset);
    RegexMatch matchFrom(std::string_view text, std::size_t startOffset);
    RegexMatch segmentFromPrefixes(std::string_view text, std::size_t startOffset, std::size_t& resumeAt);
    RegexMatch segmentFrom(std::string_view text, std::size_t startOffset, std::size_t& resumeAt);

    std::shared_ptr<const Code> m_code;
    std::unique_ptr<Scratch> m_scratch;
};

} // namespace kelvane
