#include "content/regex_matcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "content/literal_set.h"
#include "content/regex_class_runs.h"
#include "content/regex_class_scan.h"
#include "content/regex_literals.h"
#include "content/regex_pattern_text.h"
#include "content/utf8.h"

namespace kelvane {

struct TRegexMatcher::Code {
    pcre2_code* Compiled = nullptr;
    // The same pattern held to match at its start offset alone: tried where one of the prefixes begins.
    pcre2_code* Anchored = nullptr;
    bool Jit = false;
    bool AnchoredJit = false;
    // Partial matches of the unanchored code run JIT-compiled too; characters a match looks back at.
    bool PartialJit = false;
    std::size_t Lookbehind = 0;
    // \G matches at the offset a call starts from, which in a part of the text is not where it would be in the
    // whole: such a pattern is not matched in parts.
    bool Segmentable = true;
    // The pattern holds \z or \Z, each followed by a callout that checks the place (withEndChecks).
    bool EndChecks = false;
    // Every match begins with one of these, holds one of those; the ASCII parts of the latter in the forms of the
    // files looked at before decoding.
    TLiteralSet Prefixes;
    // The prefixes when all are ASCII; whether stretches of a text may be tried (no lookarounds of the pattern's
    // own, and the anchored code takes partial matches).
    TLiteralSet AsciiPrefixes;
    bool Stretches = false;
    TLiteralSet Required;
    TLiteralSet AsciiRequired;
    TLiteralSet Utf16LeRequired;
    TLiteralSet Utf16BeRequired;
    // A run of character classes every match holds, looked for in place of the texts above in UTF-8 and in the
    // code pages that keep ASCII as it is, when it tells more than they do.
    TClassRunScan RequiredRun;
    // A run every match begins with, where no texts are known to: the places tried in stretches of a file.
    TClassRunScan PrefixRun;
    // Every match lies within a line (WithinLines of the literals).
    bool WithinLines = false;

    bool usesRun(RegexByteForm form) const
    {
        return !RequiredRun.Empty() && (form == RegexByteForm::Utf8 || form == RegexByteForm::AsciiCompatible);
    }

    const TLiteralSet& requiredIn(RegexByteForm form) const
    {
        switch (form) {
        case RegexByteForm::Utf8:
            return Required;
        case RegexByteForm::AsciiCompatible:
            return AsciiRequired;
        case RegexByteForm::Utf16Le:
            return Utf16LeRequired;
        case RegexByteForm::Utf16Be:
            return Utf16BeRequired;
        }
        return Required;
    }

    Code() = default;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code()
    {
        pcre2_code_free(Compiled);
        pcre2_code_free(Anchored);
    }
};

using namespace regex_pattern_text;

struct TRegexMatcher::Scratch {
    pcre2_match_data* Data = nullptr;
    pcre2_match_context* Context = nullptr;
    pcre2_jit_stack* JitStack = nullptr;

    explicit Scratch(const Code& code)
    {
        // Only the whole hit is asked for; the captures are not, so one pair is enough whatever the pattern holds.
        Data = pcre2_match_data_create(1, nullptr);
        Context = pcre2_match_context_create(nullptr);
        if (Context != nullptr) {
            pcre2_set_match_limit(Context, kMatchLimit);
            pcre2_set_depth_limit(Context, kDepthLimit);
            pcre2_set_heap_limit(Context, kHeapLimitKib);
            if (code.EndChecks)
                pcre2_set_callout(Context, checkEnd, &SubjectLength);
            if (code.Jit) {
                // Without a stack of its own the JIT code would run on 32 KiB of the machine stack, which a
                // pattern nesting repeats over a long line exhausts long before the match limit.
                JitStack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
                if (JitStack != nullptr)
                    pcre2_jit_stack_assign(Context, nullptr, JitStack);
            }
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        pcre2_match_data_free(Data);
        pcre2_match_context_free(Context);
        pcre2_jit_stack_free(JitStack);
    }
    bool usable() const { return Data != nullptr && Context != nullptr; }
    // The length of the text the match under way is given, for the end checks' callout (which is told only the end
    // of the run of valid UTF-8 it is in).
    std::size_t SubjectLength = 0;
};

namespace {

// The first place from `at` on in `text` where a character that is UTF-8 begins (or the text's end).
std::size_t afterInvalidBytes(std::string_view text, std::size_t at)
{
    std::int32_t codePoint = 0;
    while (at < text.size()) {
        const std::size_t length = NextUtf8Char(text, at, codePoint);
        if (codePoint >= 0)
            break;
        at += length;
    }
    return at;
}

// Where the last run of valid UTF-8 of `text` from `from` on begins: no byte from there to the end is one that is not
// UTF-8 (`from` itself when there is none).
std::size_t lastValidRun(std::string_view text, std::size_t from)
{
    if (IsValidUtf8(text.substr(from)))
        return from;
    std::size_t run = from;
    std::int32_t codePoint = 0;
    for (std::size_t at = from; at < text.size();) {
        at += NextUtf8Char(text, at, codePoint);
        if (codePoint < 0)
            run = at;
    }
    return run;
}

pcre2_code* compileText(const std::string& pattern, std::uint32_t options, pcre2_compile_context* context,
    int& errorCode, std::size_t& errorOffset)
{
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), options, &errorCode, &offset, context);
    errorOffset = offset;
    return code;
}

std::string errorText(int errorCode, std::size_t offset)
{
    std::array<PCRE2_UCHAR, 256> buffer {};
    const int length = pcre2_get_error_message(errorCode, buffer.data(), buffer.size());
    std::string message = length > 0
        ? std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length))
        : "error " + std::to_string(errorCode);
    return message + " at offset " + std::to_string(offset);
}

} // namespace

std::optional<TRegexMatcher> TRegexMatcher::Compile(std::string_view pattern, bool caseSensitive, bool wholeWords,
    std::string* error, RegexEngine engine, RegexPrefilter prefilter)
{
    const auto fail = [error](std::string message) -> std::optional<TRegexMatcher> {
        if (error != nullptr)
            *error = std::move(message);
        return std::nullopt;
    };
    // \C would step into the middle of a character, which a lookbehind can then read past; nothing needs it.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context)
        return fail("out of memory");
    // Whatever the library was built with: only \n ends a line.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    pcre2_set_bsr(context.get(), PCRE2_BSR_UNICODE);

    std::string text(pattern);
    int errorCode = 0;
    std::size_t errorOffset = 0;
    // The pattern as typed is compiled first even for whole words or end checks, so that a fault's offset is its own.
    pcre2_code* compiled = compileText(text, options, context.get(), errorCode, errorOffset);
    if (compiled == nullptr)
        return fail(errorText(errorCode, errorOffset));
    bool endChecks = false;
    if (std::string checked = withEndChecks(text); !checked.empty()) {
        int checkedError = 0;
        std::size_t checkedOffset = 0;
        if (pcre2_code* withChecks = compileText(checked, options, context.get(), checkedError, checkedOffset)) {
            pcre2_code_free(compiled);
            compiled = withChecks;
            text = std::move(checked);
            endChecks = true;
        }
    }
    std::string compiledText = text;
    if (wholeWords) {
        pcre2_code_free(compiled);
        // Look-arounds rather than \b, so that a pattern beginning or ending with a non-word character needs only
        // no word character beside it. \E closes a \Q the pattern leaves open. Should the pattern end inside a
        // comment of extended mode, which would swallow the closing parenthesis, a line break ends the comment
        // first (it is not tried first because outside extended mode it would be a character to match).
        const std::size_t lead = RegexStartItemsLength(text);
        const std::string head = text.substr(0, lead) + "(?<!\\w)(?:" + text.substr(lead);
        compiledText = head + "\\E)(?!\\w)";
        compiled = compileText(compiledText, options, context.get(), errorCode, errorOffset);
        if (compiled == nullptr) {
            compiledText = head + "\n\\E)(?!\\w)";
            compiled = compileText(compiledText, options, context.get(), errorCode, errorOffset);
        }
        if (compiled == nullptr)
            return fail(
                errorText(errorCode, std::min(pattern.size(), errorOffset >= lead + 10 ? errorOffset - 10 : lead)));
    }
    auto code = std::make_shared<Code>();
    code->Compiled = compiled;
    code->EndChecks = endChecks;
    if (engine == RegexEngine::Jit) {
        // Fails where executable memory is refused (SELinux, a locked-down sandbox): the interpreter then runs.
        code->Jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
        code->PartialJit = code->Jit && pcre2_jit_compile(compiled, PCRE2_JIT_PARTIAL_HARD) == 0;
    }
    code->Segmentable = pattern.find("\\G") == std::string_view::npos;
    std::uint32_t lookbehind = 0;
    if (pcre2_pattern_info(compiled, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind) == 0)
        code->Lookbehind = lookbehind;
    if (prefilter == RegexPrefilter::On) {
        // The literals come from the pattern as typed: whole words only narrow its matches.
        const TRegexLiterals literals = ExtractRegexLiterals(pattern, caseSensitive);
        const ByteFold& fold = literals.FoldAscii ? AsciiUpperFold() : IdentityFold();
        code->Required = TLiteralSet(folded(literals.Required, fold), fold);
        const std::vector<std::string> ascii = folded(asciiParts(literals.Required), fold);
        code->AsciiRequired = TLiteralSet(ascii, fold);
        code->Utf16LeRequired = TLiteralSet(asUtf16(ascii, false), fold);
        code->Utf16BeRequired = TLiteralSet(asUtf16(ascii, true), fold);
        // A run is searched for more slowly than a text: it is taken when it tells a good deal more (the classes
        // of "[0-9]{3}-[0-9]{4}" beside its one hyphen).
        std::size_t shortest = literals.Required.empty() ? 0 : SIZE_MAX;
        for (const std::string& text : literals.Required)
            shortest = std::min(shortest, text.size());
        constexpr double kRunBitsAhead = 16;
        if (literal_sets::bitsOf(literals.RequiredClasses) > 8.0 * static_cast<double>(shortest) + kRunBitsAhead)
            code->RequiredRun = TClassRunScan(literals.RequiredClasses);
        // Without texts that begin every match, a run of classes that does, and tells enough, finds the places
        // to try ("[0-9]{3}-" of a telephone number) in stretches of a file's text.
        constexpr double kPrefixRunBits = 20;
        code->WithinLines = literals.WithinLines;
        const bool prefixRun
            = literals.Prefixes.empty() && literal_sets::bitsOf(literals.PrefixClasses) >= kPrefixRunBits;
        if (!literals.Prefixes.empty() || prefixRun) {
            int anchoredError = 0;
            std::size_t anchoredOffset = 0;
            code->Anchored
                = compileText(compiledText, options | PCRE2_ANCHORED, context.get(), anchoredError, anchoredOffset);
            if (code->Anchored != nullptr) {
                if (prefixRun) {
                    code->PrefixRun = TClassRunScan(literals.PrefixClasses);
                } else {
                    code->Prefixes = TLiteralSet(folded(literals.Prefixes, fold), fold);
                    const std::vector<std::string> ascii = asciiParts(literals.Prefixes);
                    if (ascii == literals.Prefixes)
                        code->AsciiPrefixes = TLiteralSet(folded(ascii, fold), fold);
                }
                code->Stretches = !literals.Lookarounds;
                if (engine == RegexEngine::Jit)
                    code->AnchoredJit
                        = pcre2_jit_compile(code->Anchored, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
            }
        }
    }
    TRegexMatcher matcher(std::move(code));
    if (!matcher.m_scratch->usable())
        return fail("out of memory");
    return matcher;
}

TRegexMatcher::TRegexMatcher(std::shared_ptr<const Code> code)
    : m_code(std::move(code))
    , m_scratch(std::make_unique<Scratch>(*m_code))
{
}

TRegexMatcher::TRegexMatcher(const TRegexMatcher& other)
    : m_code(other.m_code)
    , m_scratch(std::make_unique<Scratch>(*m_code))
{
}

TRegexMatcher& TRegexMatcher::operator=(const TRegexMatcher& other)
{
    if (this != &other) {
        m_code = other.m_code;
        m_scratch = std::make_unique<Scratch>(*m_code);
    }
    return *this;
}

TRegexMatcher::TRegexMatcher(TRegexMatcher&& other) noexcept = default;
TRegexMatcher& TRegexMatcher::operator=(TRegexMatcher&& other) noexcept = default;
TRegexMatcher::~TRegexMatcher() = default;

int TRegexMatcher::runMatch(const pcre2_code_8* code, std::string_view text, std::size_t start, std::uint32_t options)
{
    m_scratch->SubjectLength = text.size();
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options, m_scratch->Data,
        m_scratch->Context);
}

RegexMatch TRegexMatcher::Match(std::string_view text, std::size_t startOffset)
{
    if (!m_scratch || !m_scratch->usable())
        return { RegexOutcome::CutShort, 0, 0 };
    if (text.empty() || startOffset > text.size())
        return {};
    const Code& code = *m_code;
    if (!code.Prefixes.Empty())
        return matchFromPrefixes(text, startOffset);
    if (code.usesRun(RegexByteForm::Utf8)) {
        if (!code.RequiredRun.FoundIn(text.substr(startOffset)))
            return {};
    } else if (!code.Required.Empty() && !code.Required.FoundIn(text.substr(startOffset))) {
        return {};
    }
    return matchFrom(text, startOffset);
}

RegexMatch TRegexMatcher::matchFromPrefixes(std::string_view text, std::size_t startOffset)
{
    const Code& code = *m_code;
    // Tried at each place a prefix begins, which is where every match begins: the first place where the pattern
    // matches holds the first match. Should the prefixes occur so often that most tries fail, the pattern takes
    // the rest of the text by itself (no match begins before the place reached).
    constexpr std::size_t kTriesBeforeCounting = 64;
    constexpr std::size_t kBytesPerFailedTry = 256;
    const std::uint32_t options = code.AnchoredJit ? 0 : PCRE2_NO_JIT;
    TLiteralSet::Scan scan(code.Prefixes, text);
    std::size_t failed = 0;
    for (std::size_t from = startOffset;;) {
        const std::size_t at = scan.Next(from);
        if (at == TLiteralSet::npos)
            return {};
        if (failed > kTriesBeforeCounting && failed * kBytesPerFailedTry > at - startOffset)
            return matchFrom(text, at);
        const int result = runMatch(code.Anchored, text, at, options);
        // With bytes that are not UTF-8 further on, the interpreter of PCRE2 10.42 goes on to the next valid stretch
        // of the text once the anchored match failed, and may report a match there: that is a failure here.
        const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(m_scratch->Data);
        if (result >= 0 && pairs[0] == at) {
            const std::size_t end = std::max<std::size_t>(pairs[0], pairs[1]);
            return { RegexOutcome::Matched, pairs[0], end - pairs[0] };
        }
        if (result < 0 && result != PCRE2_ERROR_NOMATCH)
            return { RegexOutcome::CutShort, 0, 0 };
        ++failed;
        from = at + 1;
    }
}

RegexMatch TRegexMatcher::matchFrom(std::string_view text, std::size_t startOffset)
{
    const std::uint32_t options = m_code->Jit ? 0 : PCRE2_NO_JIT;
    for (std::size_t start = startOffset;;) {
        const int result = runMatch(m_code->Compiled, text, start, options);
        if (result == PCRE2_ERROR_NOMATCH)
            return {};
        // Every other failure is a limit (steps, depth, memory, JIT stack) or memory refused: the answer is unknown.
        if (result < 0)
            return { RegexOutcome::CutShort, 0, 0 };
        const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(m_scratch->Data);
        const std::size_t begin = pairs[0];
        const std::size_t end = std::max<std::size_t>(pairs[0], pairs[1]);
        // The interpreter tries no match where bytes that are not UTF-8 begin, the JIT code does, which only an
        // empty hit can show; the JIT code goes on after those bytes, so that both engines give the same answers.
        std::int32_t codePoint = 0;
        if (end != begin || begin == text.size() || (NextUtf8Char(text, begin, codePoint), codePoint >= 0))
            return { RegexOutcome::Matched, begin, end - begin };
        const std::size_t next = afterInvalidBytes(text, begin);
        start = next;
    }
}

RegexMatch TRegexMatcher::MatchSegment(std::string_view text, std::size_t startOffset, bool last, std::size_t& resumeAt)
{
    resumeAt = startOffset;
    if (last)
        return Match(text, startOffset);
    if (!m_scratch || !m_scratch->usable())
        return { RegexOutcome::CutShort, 0, 0 };
    if (startOffset >= text.size() || !m_code->Segmentable)
        return {};
    // The texts every match holds may lie in a part still to come: only the prefixes, where matches begin, help.
    if (!m_code->Prefixes.Empty())
        return segmentFromPrefixes(text, startOffset, resumeAt);
    return segmentFrom(text, startOffset, resumeAt);
}

RegexMatch TRegexMatcher::segmentFromPrefixes(std::string_view text, std::size_t startOffset, std::size_t& resumeAt)
{
    const Code& code = *m_code;
    constexpr std::size_t kTriesBeforeCounting = 64;
    constexpr std::size_t kBytesPerFailedTry = 256;
    // A prefix that begins in the last bytes may go on in the text still to come: those places are not told yet.
    const std::size_t longest = code.Prefixes.LongestText();
    const std::size_t told = text.size() >= longest ? std::max(startOffset, text.size() - longest + 1) : startOffset;
    const std::uint32_t options = code.AnchoredJit ? 0 : PCRE2_NO_JIT;
    // The interpreter's hard partial match fails where a run of valid UTF-8 ends before bytes that are not, instead
    // of taking that end as the whole text's match does (see segmentFrom): a place in a run that such bytes end
    // within this part is tried as in the whole text, only one in the last run partially.
    const std::size_t partialFrom = code.AnchoredJit ? 0 : lastValidRun(text, startOffset);
    TLiteralSet::Scan scan(code.Prefixes, text);
    std::size_t failed = 0;
    for (std::size_t from = startOffset;;) {
        const std::size_t at = scan.Next(from);
        if (at == TLiteralSet::npos || at >= told) {
            resumeAt = told;
            return {};
        }
        if (failed > kTriesBeforeCounting && failed * kBytesPerFailedTry > at - startOffset)
            return segmentFrom(text, at, resumeAt);
        const int result = runMatch(code.Anchored, text, at, options | (at >= partialFrom ? PCRE2_PARTIAL_HARD : 0));
        const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(m_scratch->Data);
        if (result == PCRE2_ERROR_PARTIAL) {
            resumeAt = at;
            return {};
        }
        if (result >= 0 && pairs[0] == at) {
            const std::size_t end = std::max<std::size_t>(pairs[0], pairs[1]);
            // A hit that reaches the end might be another one once the text goes on.
            if (end >= text.size()) {
                resumeAt = at;
                return {};
            }
            return { RegexOutcome::Matched, pairs[0], end - pairs[0] };
        }
        if (result < 0 && result != PCRE2_ERROR_NOMATCH)
            return { RegexOutcome::CutShort, 0, 0 };
        ++failed;
        from = at + 1;
    }
}

RegexMatch TRegexMatcher::segmentFrom(std::string_view text, std::size_t startOffset, std::size_t& resumeAt)
{
    // A hard partial match stops at the first place whose attempt reached the end of the part: every place before
    // it failed without looking past the part, as it would have in the whole text.
    const std::uint32_t options = (m_code->PartialJit ? 0 : PCRE2_NO_JIT) | PCRE2_PARTIAL_HARD;
    std::size_t start = startOffset;
    if (!m_code->PartialJit) {
        // The interpreter matches a text that is not all UTF-8 run by run of valid UTF-8, and its hard partial
        // match fails at the end of a run that bytes which are not UTF-8 end (a (?!\w) there), where the whole
        // text's match takes that end as the end of the run. The runs that end within this part are whole: they
        // are matched as the whole text is, and only the last run, which may go on, partially.
        const std::size_t lastRun = lastValidRun(text, startOffset);
        if (lastRun > startOffset) {
            const RegexMatch found = matchFrom(text.substr(0, lastRun), startOffset);
            // A hit at the end of what was matched is an empty one where the last run begins: not told there.
            if (found.Outcome == RegexOutcome::CutShort
                || (found.Outcome == RegexOutcome::Matched && found.Offset < lastRun))
                return found;
            start = lastRun;
        }
    }
    for (;;) {
        const int result = runMatch(m_code->Compiled, text, start, options);
        const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(m_scratch->Data);
        if (result == PCRE2_ERROR_NOMATCH) {
            resumeAt = text.size();
            return {};
        }
        if (result == PCRE2_ERROR_PARTIAL) {
            resumeAt = std::clamp<std::size_t>(pairs[0], start, text.size());
            return {};
        }
        if (result < 0)
            return { RegexOutcome::CutShort, 0, 0 };
        const std::size_t begin = pairs[0];
        const std::size_t end = std::max<std::size_t>(pairs[0], pairs[1]);
        if (end >= text.size()) {
            resumeAt = std::clamp<std::size_t>(begin, start, text.size());
            return {};
        }
        // An empty hit where bytes that are not UTF-8 begin is passed by, as matchFrom does.
        std::int32_t codePoint = 0;
        if (end != begin || (NextUtf8Char(text, begin, codePoint), codePoint >= 0))
            return { RegexOutcome::Matched, begin, end - begin };
        const std::size_t next = afterInvalidBytes(text, begin);
        if (next >= text.size()) {
            resumeAt = begin;
            return {};
        }
        start = next;
    }
}

std::size_t TRegexMatcher::LookbehindChars() const { return m_code ? m_code->Lookbehind : 0; }

const TLiteralSet* TRegexMatcher::PrefixesIn(RegexByteForm form) const
{
    if (!m_code || !m_code->Stretches)
        return nullptr;
    const TLiteralSet* set = form == RegexByteForm::Utf8 ? &m_code->Prefixes
        : form == RegexByteForm::AsciiCompatible     ? &m_code->AsciiPrefixes
                                                     : nullptr;
    return set != nullptr && !set->Empty() ? set : nullptr;
}

const TLiteralSet* TRegexMatcher::LineTextsIn(RegexByteForm form) const
{
    if (!m_code || !m_code->WithinLines || m_code->usesRun(form)
        || (form != RegexByteForm::Utf8 && form != RegexByteForm::AsciiCompatible))
        return nullptr;
    const TLiteralSet& set = m_code->requiredIn(form);
    return set.Empty() ? nullptr : &set;
}

const TClassRunScan* TRegexMatcher::PrefixRunIn(RegexByteForm form) const
{
    if (!m_code || !m_code->Stretches || m_code->PrefixRun.Empty())
        return nullptr;
    return form == RegexByteForm::Utf8 || form == RegexByteForm::AsciiCompatible ? &m_code->PrefixRun : nullptr;
}

RegexMatch TRegexMatcher::MatchAtInPart(std::string_view text, std::size_t at, bool whole)
{
    constexpr RegexMatch kUntold { RegexOutcome::CutShort, 0, 0 };
    // A stretch that ends inside a character would show its first bytes as bytes that are not UTF-8, which no
    // character matches: without them the match reaches the stretch's end there and says so.
    for (std::size_t tail = std::min<std::size_t>(3, text.size()); !whole && tail > 0; --tail) {
        if (IsTruncatedUtf8Sequence(text.substr(text.size() - tail))) {
            text.remove_suffix(tail);
            break;
        }
    }
    if (!m_scratch || !m_scratch->usable() || !m_code->Stretches || at >= text.size())
        return kUntold;
    // A hard partial match reports the end of the stretch reached, by a character or by $, \z or \b there, as
    // soon as it is: a complete match or a failure that it gives never looked past the stretch.
    const std::uint32_t options = (m_code->AnchoredJit ? 0 : PCRE2_NO_JIT) | (whole ? 0 : PCRE2_PARTIAL_HARD);
    const int result = runMatch(m_code->Anchored, text, at, options);
    if (result == PCRE2_ERROR_NOMATCH) {
        // The interpreter matches a text that is not all UTF-8 in its valid runs, and a hard partial match that
        // reaches the end of a run before such bytes fails there instead of looking at them as the whole text's
        // match does (a (?!\w) before an invalid byte): its failure then tells nothing.
        if (!whole && !m_code->AnchoredJit && !IsValidUtf8(text.substr(at)))
            return kUntold;
        return {};
    }
    if (result < 0)
        return kUntold;
    const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(m_scratch->Data);
    // Another place than `at` is the interpreter's step past bytes that are not UTF-8 (see matchFromPrefixes):
    // no hit begins at `at`, but the step may have hidden a partial match, so it is not told.
    if (pairs[0] != at)
        return kUntold;
    const std::size_t end = std::max<std::size_t>(pairs[0], pairs[1]);
    // Whole words look one character past the hit without counting as a partial match.
    if (!whole && end + 4 > text.size())
        return kUntold;
    return { RegexOutcome::Matched, pairs[0], end - pairs[0] };
}

bool TRegexMatcher::MayMatchBytes(std::string_view bytes, RegexByteForm form) const
{
    if (!m_code)
        return true;
    if (m_code->usesRun(form))
        return m_code->RequiredRun.FoundIn(bytes);
    const TLiteralSet& set = m_code->requiredIn(form);
    return set.Empty() || set.FoundIn(bytes);
}

std::size_t TRegexMatcher::LongestRequiredBytes(RegexByteForm form) const
{
    if (!m_code)
        return 0;
    if (m_code->usesRun(form))
        return m_code->RequiredRun.Length();
    return m_code->requiredIn(form).LongestText();
}

bool TRegexMatcher::UsesJit() const { return m_code && m_code->Jit; }

} // namespace kelvane
