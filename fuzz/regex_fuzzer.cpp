// The regular-expression matcher on a pattern and a text from the input. The JIT code and the interpreter must
// agree (on the compile error too) unless a limit cut one of them short, which they count differently; a hit lies
// in the text on whole valid characters and is found again when the match starts at it; with whole words no ASCII
// word character touches it; and a pattern of letters, digits and blanks is found where std::string::find finds it
// (ignoring case: in an ASCII text, both lower-cased). The limits bound the time of every input. The texts every
// match must hold, read from the pattern and looked for first, change no answer (the interpreter runs without
// them): each hit begins with one of the prefixes and holds one of the required texts, and a file whose decoded
// text (as Latin-1, or as UTF-16 of an ASCII text) holds a hit is never passed by on its bytes; a stretch of the text
// tried where a prefix begins agrees with the whole text. The text given to the finder in parts of a few bytes
// (1 to 16, from the switches' upper bits) gives the hit and preview of the whole text given at once.
//
// Input: a byte of switches (bit 0: ignore case, bit 1: whole words, bit 2: start at the offset its upper five bits
// give, modulo the text's length plus one), a byte giving the pattern's length, the pattern, then the text.
#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "content/literal_set.h"
#include "content/regex_class_scan.h"
#include "content/regex_literals.h"
#include "content/regex_matcher.h"
#include "content/text_in_file.h"
#include "content/whole_text_matcher.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view text)
{
    std::fprintf(stderr, "regex: %s\n  pattern (%zu bytes): %.*s\n  text (%zu bytes): %.*s\n", what, pattern.size(),
        static_cast<int>(std::min<std::size_t>(pattern.size(), 200)), pattern.data(), text.size(),
        static_cast<int>(std::min<std::size_t>(text.size(), 200)), text.data());
    std::abort();
}

bool isValidUtf8(std::string_view text)
{
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
        if (c < 0)
            return false;
    }
    return true;
}

bool isAsciiWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool isPlainLiteral(std::string_view pattern)
{
    return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    });
}

void checkHit(
    const kelvane::RegexMatch& hit, std::string_view pattern, std::string_view text, std::size_t start, bool wholeWords)
{
    if (hit.Offset < start || hit.Offset > text.size() || hit.Length > text.size() - hit.Offset)
        fail("the hit lies outside the text searched", pattern, text);
    if (!isValidUtf8(text.substr(hit.Offset, hit.Length)))
        fail("the hit holds bytes that are not UTF-8, or part of a character", pattern, text);
    // Valid UTF-8 neither starts with a continuation byte nor ends inside a sequence: the hit is on whole
    // characters too.
    if (wholeWords) {
        if (hit.Offset > 0 && isAsciiWordByte(text[hit.Offset - 1]))
            fail("a whole-word hit follows a word character", pattern, text);
        const std::size_t end = hit.Offset + hit.Length;
        if (end < text.size() && isAsciiWordByte(text[end]))
            fail("a whole-word hit is followed by a word character", pattern, text);
    }
}

std::string seenAs(std::string_view text, bool fold)
{
    std::string out(text);
    if (fold) {
        for (char& c : out)
            c = static_cast<char>(kelvane::AsciiUpperFold()[static_cast<unsigned char>(c)]);
    }
    return out;
}

void checkLiterals(const kelvane::TRegexLiterals& literals, std::string_view matched, std::string_view pattern,
    std::string_view text)
{
    const std::string hit = seenAs(matched, literals.FoldAscii);
    if (!literals.Prefixes.empty()
        && std::none_of(literals.Prefixes.begin(), literals.Prefixes.end(),
            [&](const std::string& p) { return hit.starts_with(seenAs(p, literals.FoldAscii)); }))
        fail("a hit begins with none of the prefixes", pattern, text);
    if (!literals.Required.empty()
        && std::none_of(literals.Required.begin(), literals.Required.end(),
            [&](const std::string& r) { return hit.find(seenAs(r, literals.FoldAscii)) != std::string::npos; }))
        fail("a hit holds none of the required texts", pattern, text);
    // The runs of classes, on the hit's own bytes (their letters already in both cases).
    const auto runAt = [&](const std::vector<std::bitset<128>>& run, std::size_t at) {
        for (std::size_t k = 0; k < run.size(); ++k) {
            const auto byte = static_cast<unsigned char>(matched[at + k]);
            if (byte >= 128 || !run[k].test(byte))
                return false;
        }
        return true;
    };
    if (!literals.PrefixClasses.empty()
        && (matched.size() < literals.PrefixClasses.size() || !runAt(literals.PrefixClasses, 0)))
        fail("a hit does not begin with the run of classes every hit begins with", pattern, text);
    if (!literals.RequiredClasses.empty()) {
        bool holds = false;
        for (std::size_t at = 0; at + literals.RequiredClasses.size() <= matched.size() && !holds; ++at)
            holds = runAt(literals.RequiredClasses, at);
        if (!holds)
            fail("a hit lacks the run of classes every hit holds", pattern, text);
    }
}

std::string latin1AsUtf8(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | b >> 6));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t switches = data[0];
    const bool caseSensitive = (switches & 1) == 0;
    const bool wholeWords = (switches & 2) != 0;
    const std::size_t patternLength = std::min<std::size_t>(data[1], size - 2);
    const std::string_view pattern(reinterpret_cast<const char*>(data + 2), patternLength);
    const std::string_view text(reinterpret_cast<const char*>(data + 2 + patternLength), size - 2 - patternLength);
    const std::size_t start = (switches & 4) != 0 && !text.empty() ? (switches >> 3) % (text.size() + 1) : 0;

    std::string jitError;
    std::string interpreterError;
    std::optional<kelvane::TRegexMatcher> jit
        = kelvane::TRegexMatcher::Compile(pattern, caseSensitive, wholeWords, &jitError, kelvane::RegexEngine::Jit);
    std::optional<kelvane::TRegexMatcher> interpreter = kelvane::TRegexMatcher::Compile(pattern, caseSensitive,
        wholeWords, &interpreterError, kelvane::RegexEngine::Interpreter, kelvane::RegexPrefilter::Off);
    if (jit.has_value() != interpreter.has_value() || jitError != interpreterError)
        fail("the engines disagree on compiling", pattern, jitError + " / " + interpreterError);
    if (!jit) {
        if (jitError.find(" at offset ") == std::string::npos)
            fail("a compile error without its offset", pattern, jitError);
        return 0;
    }

    const kelvane::RegexMatch byJit = jit->Match(text, start);
    const kelvane::RegexMatch byInterpreter = interpreter->Match(text, start);
    // The interpreter with the literals looked for first, as a system without JIT runs it.
    std::optional<kelvane::TRegexMatcher> interpreterFirst = kelvane::TRegexMatcher::Compile(
        pattern, caseSensitive, wholeWords, nullptr, kelvane::RegexEngine::Interpreter, kelvane::RegexPrefilter::On);
    if (!interpreterFirst)
        fail("the pattern compiles only without the literals", pattern, text);
    const kelvane::RegexMatch byInterpreterFirst = interpreterFirst->Match(text, start);
    if (byInterpreterFirst.Outcome != kelvane::RegexOutcome::CutShort
        && byInterpreter.Outcome != kelvane::RegexOutcome::CutShort
        && (byInterpreterFirst.Outcome != byInterpreter.Outcome || byInterpreterFirst.Offset != byInterpreter.Offset
            || byInterpreterFirst.Length != byInterpreter.Length))
        fail("the interpreter with the literals first disagrees with the interpreter alone", pattern, text);
    using kelvane::RegexOutcome;
    if (byJit.Outcome != RegexOutcome::CutShort && byInterpreter.Outcome != RegexOutcome::CutShort
        && (byJit.Outcome != byInterpreter.Outcome || byJit.Offset != byInterpreter.Offset
            || byJit.Length != byInterpreter.Length))
        fail("the JIT code and the interpreter disagree", pattern, text);
    for (const kelvane::RegexMatch& hit : { byJit, byInterpreter }) {
        if (hit.Outcome != RegexOutcome::Matched)
            continue;
        checkHit(hit, pattern, text, start, wholeWords);
    }
    if (byJit.Outcome == RegexOutcome::Matched) {
        const kelvane::RegexMatch again = jit->Match(text, byJit.Offset);
        if (again.Outcome == RegexOutcome::Matched && (again.Offset != byJit.Offset || again.Length != byJit.Length))
            fail("the match started at the hit finds another", pattern, text);
    }

    // The literals, against hits of the interpreter, which runs without them.
    const kelvane::TRegexLiterals literals = kelvane::ExtractRegexLiterals(pattern, caseSensitive);
    if (byInterpreter.Outcome == RegexOutcome::Matched)
        checkLiterals(literals, text.substr(byInterpreter.Offset, byInterpreter.Length), pattern, text);
    // A pattern whose hits lie within lines: the first hit is in a line that holds a needed text, and that line by
    // itself gives the same hit.
    if (const kelvane::TLiteralSet* lineTexts = jit->LineTextsIn(kelvane::RegexByteForm::Utf8);
        lineTexts != nullptr && byInterpreter.Outcome == RegexOutcome::Matched && start == 0) {
        const std::size_t before = text.rfind('\n', byInterpreter.Offset);
        const std::size_t lineBegin = before == std::string_view::npos || byInterpreter.Offset == 0 ? 0 : before + 1;
        const std::size_t after = text.find('\n', byInterpreter.Offset);
        const std::size_t lineEnd = after == std::string_view::npos ? text.size() : after;
        if (byInterpreter.Offset + byInterpreter.Length > lineEnd)
            fail("a hit of a pattern within lines holds a line break", pattern, text);
        const std::string_view line = text.substr(lineBegin, lineEnd - lineBegin);
        if (!lineTexts->FoundIn(line))
            fail("the line of a hit holds none of the texts its hits need", pattern, text);
        const kelvane::RegexMatch inLine = interpreter->Match(line);
        if (inLine.Outcome != RegexOutcome::CutShort
            && (inLine.Outcome != RegexOutcome::Matched || inLine.Offset + lineBegin != byInterpreter.Offset
                || inLine.Length != byInterpreter.Length))
            fail("the line of the first hit by itself gives another hit", pattern, text);
    }
    if (byInterpreter.Outcome == RegexOutcome::Matched && !jit->MayMatchBytes(text, kelvane::RegexByteForm::Utf8))
        fail("a UTF-8 file with a hit is passed by on its bytes", pattern, text);
    const std::string decoded = latin1AsUtf8(text);
    if (interpreter->Match(decoded).Outcome == RegexOutcome::Matched
        && !jit->MayMatchBytes(text, kelvane::RegexByteForm::AsciiCompatible))
        fail("a file in a single-byte code page with a hit is passed by on its bytes", pattern, text);
    if (isAscii(text) && byInterpreter.Outcome == RegexOutcome::Matched && start == 0) {
        std::string wide;
        for (const char c : text) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        if (!jit->MayMatchBytes(wide, kelvane::RegexByteForm::Utf16Le))
            fail("a UTF-16 file with a hit is passed by on its bytes", pattern, text);
    }

    // The finder's parts, against the whole text at once, with either engine (the interpreter is what a system
    // without JIT runs).
    for (const kelvane::RegexEngine engine : { kelvane::RegexEngine::Jit, kelvane::RegexEngine::Interpreter }) {
        kelvane::TTextMatchOptions options;
        options.Mode = kelvane::TTextMode::Regex;
        options.WholeWords = wholeWords;
        options.Regex = kelvane::CompileRegexSource(pattern, caseSensitive, wholeWords, nullptr, engine);
        if (!options.Regex)
            fail("the pattern compiles for the matcher but not for the finder", pattern, text);
        const std::string patternText(pattern);
        kelvane::TTextInFileFinder whole(patternText, "utf8", false, caseSensitive, options);
        kelvane::TTextInFileFinder parts(patternText, "utf8", false, caseSensitive, options);
        parts.SetRegexSegmentLimits(1 + (switches >> 3) % 16, 1 << 20);
        const kelvane::TextHit inWhole = whole.FindInUtf8Text(text);
        const kelvane::TextHit inParts = parts.FindInUtf8Text(text);
        if (!inWhole.CutShort && !inParts.CutShort
            && (inWhole.Found() != inParts.Found() || inWhole.Preview != inParts.Preview
                || inWhole.HitStart != inParts.HitStart || inWhole.HitLength != inParts.HitLength))
            fail("the text in parts gives another hit than the whole text", pattern, text);
    }

    // Tries in a stretch of the text (its first `cut` bytes) where a prefix begins: a hit the stretch reports is the
    // whole text's first hit when no earlier place holds one, and a place the stretch rules out holds none.
    // The places are those of the prefixes, or of the run of classes every hit begins with.
    const kelvane::TLiteralSet* prefixes = jit->PrefixesIn(kelvane::RegexByteForm::Utf8);
    const kelvane::TClassRunScan* prefixRun = jit->PrefixRunIn(kelvane::RegexByteForm::Utf8);
    if ((prefixes != nullptr || prefixRun != nullptr) && start == 0) {
        const kelvane::RegexMatch first = interpreter->Match(text);
        const std::size_t cut = text.size() - (switches >> 3) % (text.size() + 1) / 2;
        const std::string_view stretch = text.substr(0, cut);
        std::optional<kelvane::TLiteralSet::Scan> scan;
        if (prefixes != nullptr)
            scan.emplace(*prefixes, text);
        const auto next = [&](std::size_t from) {
            if (scan)
                return scan->Next(from);
            const std::size_t found = prefixRun->Next(text, from);
            return found == kelvane::TClassRunScan::npos ? kelvane::TLiteralSet::npos : found;
        };
        int tries = 0;
        for (std::size_t at = next(0); at != kelvane::TLiteralSet::npos && at < cut && tries < 20;
             at = next(at + 1), ++tries) {
            if (first.Outcome == RegexOutcome::CutShort)
                break;
            const bool isFirst = first.Outcome == RegexOutcome::Matched && first.Offset == at;
            bool settled = false;
            for (kelvane::TRegexMatcher* tried : { &*jit, &*interpreterFirst }) {
                const kelvane::RegexMatch part = tried->MatchAtInPart(stretch, at, cut == text.size());
                if (part.Outcome == RegexOutcome::Matched && (!isFirst || part.Length != first.Length))
                    fail("a stretch reports a hit the whole text does not have first", pattern, text);
                if (part.Outcome == RegexOutcome::NotMatched && isFirst)
                    fail("a stretch rules out the place of the whole text's first hit", pattern, text);
                settled = settled || part.Outcome == RegexOutcome::Matched;
            }
            if (settled || isFirst)
                break;
        }
    }

    if (isPlainLiteral(pattern) && !wholeWords && (caseSensitive || isAscii(text))) {
        const std::size_t found
            = caseSensitive ? text.find(pattern, start) : lowerAscii(text).find(lowerAscii(pattern), start);
        const bool expected = found != std::string_view::npos;
        for (const kelvane::RegexMatch& hit : { byJit, byInterpreter }) {
            if ((hit.Outcome == RegexOutcome::Matched) != expected
                || (expected && (hit.Offset != found || hit.Length != pattern.size())))
                fail("a plain text is not found where std::string::find finds it", pattern, text);
        }
    }
    return 0;
}
