#include "content/regex_matcher.h"
#include "content/whole_text_matcher.h"

#include <utility>

namespace kelvane {

namespace {

// One thread's matcher: a copy of the compiled pattern with match data and a JIT stack of its own.
class RegexWholeTextMatcher final : public TWholeTextMatcher {
public:
    explicit RegexWholeTextMatcher(const TRegexMatcher& prototype)
        : m_matcher(prototype)
    {
    }

    TWholeTextMatch Match(std::string_view utf8Text) override { return asWholeTextMatch(m_matcher.Match(utf8Text)); }

    static TWholeTextMatch asWholeTextMatch(const RegexMatch& found)
    {
        TWholeTextMatch match;
        match.Matched = found.Outcome == RegexOutcome::Matched;
        match.CutShort = found.Outcome == RegexOutcome::CutShort;
        if (match.Matched) {
            match.Offset = found.Offset;
            match.Length = found.Length;
        }
        return match;
    }

    TWholeTextMatch MatchSegment(
        std::string_view text, std::size_t startOffset, bool last, std::size_t& resumeAt) override
    {
        return asWholeTextMatch(m_matcher.MatchSegment(text, startOffset, last, resumeAt));
    }

    std::size_t LookbehindChars() const override { return m_matcher.LookbehindChars(); }

    bool MayMatchBytes(std::string_view bytes, RegexByteForm form) const override
    {
        return m_matcher.MayMatchBytes(bytes, form);
    }

    std::size_t LongestRequiredBytes(RegexByteForm form) const override { return m_matcher.LongestRequiredBytes(form); }

    const TLiteralSet* PrefixesIn(RegexByteForm form) const override { return m_matcher.PrefixesIn(form); }

    const TClassRunScan* PrefixRunIn(RegexByteForm form) const override { return m_matcher.PrefixRunIn(form); }

    const TLiteralSet* LineTextsIn(RegexByteForm form) const override { return m_matcher.LineTextsIn(form); }

    TWholeTextMatch MatchAtInPart(std::string_view text, std::size_t at, bool whole) override
    {
        return asWholeTextMatch(m_matcher.MatchAtInPart(text, at, whole));
    }

private:
    TRegexMatcher m_matcher;
};

// The compiled pattern every thread shares. Its own matcher is only ever copied (a const copy reads the shared
// compiled code and nothing else), never used to match, so no two threads touch the same match data.
class RegexWholeTextMatcherSource final : public TWholeTextMatcherSource {
public:
    explicit RegexWholeTextMatcherSource(TRegexMatcher prototype)
        : m_prototype(std::move(prototype))
    {
    }

    std::unique_ptr<TWholeTextMatcher> NewMatcher() const override
    {
        return std::make_unique<RegexWholeTextMatcher>(m_prototype);
    }

private:
    TRegexMatcher m_prototype;
};

} // namespace

std::shared_ptr<const TWholeTextMatcherSource> CompileRegexSource(
    std::string_view pattern, bool caseSensitive, bool wholeWords, std::string* error)
{
    return CompileRegexSource(pattern, caseSensitive, wholeWords, error, RegexEngine::Jit);
}

std::shared_ptr<const TWholeTextMatcherSource> CompileRegexSource(
    std::string_view pattern, bool caseSensitive, bool wholeWords, std::string* error, RegexEngine engine)
{
    std::optional<TRegexMatcher> matcher = TRegexMatcher::Compile(pattern, caseSensitive, wholeWords, error, engine);
    if (!matcher)
        return nullptr;
    return std::make_shared<const RegexWholeTextMatcherSource>(std::move(*matcher));
}

} // namespace kelvane
