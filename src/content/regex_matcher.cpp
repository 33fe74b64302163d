#include "content/regex_matcher.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "content/utf8.h"

namespace kelvane {

struct TRegexMatcher::Code {
    pcre2_code* Compiled = nullptr;
    bool Jit = false;

    Code() = default;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code() { pcre2_code_free(Compiled); }
};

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
};

namespace {

// Items that PCRE2 takes only at the very start of a pattern (newline and \R conventions, limits, switches); a
// pattern wrapped for whole words keeps them in front of the wrapping.
std::size_t startItemsLength(std::string_view pattern)
{
    static constexpr std::array<std::string_view, 20> kNames
        = { "LIMIT_DEPTH=", "LIMIT_HEAP=", "LIMIT_MATCH=", "LIMIT_RECURSION=", "NOTEMPTY", "NOTEMPTY_ATSTART",
              "NO_AUTO_POSSESS", "NO_DOTSTAR_ANCHOR", "NO_JIT", "NO_START_OPT", "UTF", "UCP", "CR", "LF", "CRLF",
              "ANYCRLF", "ANY", "NUL", "BSR_ANYCRLF", "BSR_UNICODE" };
    std::size_t at = 0;
    for (;;) {
        const std::string_view rest = pattern.substr(at);
        if (!rest.starts_with("(*"))
            return at;
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos)
            return at;
        const std::string_view item = rest.substr(2, close - 2);
        const bool known
            = item == "BSR_UNICODE" || std::any_of(kNames.begin(), kNames.end(), [item](std::string_view name) {
                  if (!name.ends_with('='))
                      return item == name;
                  return item.starts_with(name) && item.size() > name.size()
                      && std::all_of(item.begin() + static_cast<std::ptrdiff_t>(name.size()), item.end(),
                          [](char c) { return c >= '0' && c <= '9'; });
              });
        if (!known)
            return at;
        at += close + 1;
    }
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

std::optional<TRegexMatcher> TRegexMatcher::Compile(
    std::string_view pattern, bool caseSensitive, bool wholeWords, std::string* error, RegexEngine engine)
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

    const std::string text(pattern);
    int errorCode = 0;
    std::size_t errorOffset = 0;
    // The pattern as typed is compiled first even for whole words, so that a fault's offset is its own.
    pcre2_code* compiled = compileText(text, options, context.get(), errorCode, errorOffset);
    if (compiled == nullptr)
        return fail(errorText(errorCode, errorOffset));
    if (wholeWords) {
        pcre2_code_free(compiled);
        // Look-arounds rather than \b, so that a pattern beginning or ending with a non-word character needs only
        // no word character beside it. \E closes a \Q the pattern leaves open. Should the pattern end inside a
        // comment of extended mode, which would swallow the closing parenthesis, a line break ends the comment
        // first (it is not tried first because outside extended mode it would be a character to match).
        const std::size_t lead = startItemsLength(text);
        const std::string head = text.substr(0, lead) + "(?<!\\w)(?:" + text.substr(lead);
        compiled = compileText(head + "\\E)(?!\\w)", options, context.get(), errorCode, errorOffset);
        if (compiled == nullptr)
            compiled = compileText(head + "\n\\E)(?!\\w)", options, context.get(), errorCode, errorOffset);
        if (compiled == nullptr)
            return fail(
                errorText(errorCode, std::min(text.size(), errorOffset >= lead + 10 ? errorOffset - 10 : lead)));
    }
    auto code = std::make_shared<Code>();
    code->Compiled = compiled;
    if (engine == RegexEngine::Jit) {
        // Fails where executable memory is refused (SELinux, a locked-down sandbox): the interpreter then runs.
        code->Jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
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

RegexMatch TRegexMatcher::Match(std::string_view text, std::size_t startOffset)
{
    if (!m_scratch || !m_scratch->usable())
        return { RegexOutcome::CutShort, 0, 0 };
    if (text.empty() || startOffset > text.size())
        return {};
    const std::uint32_t options = m_code->Jit ? 0 : PCRE2_NO_JIT;
    for (std::size_t start = startOffset;;) {
        const int result = pcre2_match(m_code->Compiled, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
            options, m_scratch->Data, m_scratch->Context);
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
        std::size_t next = begin;
        while (next < text.size()) {
            const std::size_t length = NextUtf8Char(text, next, codePoint);
            if (codePoint >= 0)
                break;
            next += length;
        }
        start = next;
    }
}

bool TRegexMatcher::UsesJit() const { return m_code && m_code->Jit; }

} // namespace kelvane
