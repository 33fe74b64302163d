// The regular-expression matcher on a pattern and a text from the input. The JIT code and the interpreter must
// agree (on the compile error too) unless a limit cut one of them short, which they count differently; a hit lies
// in the text on whole valid characters and is found again when the match starts at it; with whole words no ASCII
// word character touches it; and a pattern of letters, digits and blanks is found where std::string::find finds it
// (ignoring case: in an ASCII text, both lower-cased). The limits bound the time of every input.
//
// Input: a byte of switches (bit 0: ignore case, bit 1: whole words, bit 2: start at the offset its upper five bits
// give, modulo the text's length plus one), a byte giving the pattern's length, the pattern, then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "content/regex_matcher.h"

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
    std::optional<kelvane::TRegexMatcher> interpreter = kelvane::TRegexMatcher::Compile(
        pattern, caseSensitive, wholeWords, &interpreterError, kelvane::RegexEngine::Interpreter);
    if (jit.has_value() != interpreter.has_value() || jitError != interpreterError)
        fail("the engines disagree on compiling", pattern, jitError + " / " + interpreterError);
    if (!jit) {
        if (jitError.find(" at offset ") == std::string::npos)
            fail("a compile error without its offset", pattern, jitError);
        return 0;
    }

    const kelvane::RegexMatch byJit = jit->Match(text, start);
    const kelvane::RegexMatch byInterpreter = interpreter->Match(text, start);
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
