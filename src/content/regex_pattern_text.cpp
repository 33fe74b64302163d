#include "content/regex_pattern_text.h"

#include <algorithm>
#include <string>

namespace kelvane::regex_pattern_text {

namespace {

// PCRE2 10.42's interpreter takes the end of a run of valid UTF-8 before bytes that are not for the end of the text
// at \z and \Z (fixed in 10.43), where JIT code does not: each of them is followed by a callout that holds the
// place to the text's real end, so that both engines, and every version, give the same answers.
constexpr std::string_view kEndOfText = "kelvane:end";
constexpr std::string_view kEndOrFinalLineBreak = "kelvane:end-or-final-newline";

} // namespace

// `pattern` with those callouts; empty when it holds neither escape. Quoted text (\Q...\E) and comments ((?#...))
// are copied as they are; neither escape can stand in a character class.
std::string withEndChecks(std::string_view pattern)
{
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern.substr(i).starts_with("(?#")) {
            const std::size_t close = pattern.find(')', i);
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close + 1;
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        if (pattern[i] != '\\' || i + 1 >= pattern.size()) {
            out.push_back(pattern[i++]);
            continue;
        }
        const char escaped = pattern[i + 1];
        if (escaped == 'Q') {
            const std::size_t close = pattern.find("\\E", i + 2);
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close + 2;
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        // \c takes the next character whatever it is, a backslash too.
        const std::size_t length = escaped == 'c' ? std::min<std::size_t>(3, pattern.size() - i) : 2;
        out.append(pattern.substr(i, length));
        i += length;
        if (escaped == 'z' || escaped == 'Z') {
            out += "(?C\"";
            out += escaped == 'z' ? kEndOfText : kEndOrFinalLineBreak;
            out += "\")";
            changed = true;
        }
    }
    return changed ? out : std::string();
}

int checkEnd(pcre2_callout_block* block, void* data)
{
    if (block->callout_string == nullptr)
        return 0;
    const std::string_view name(reinterpret_cast<const char*>(block->callout_string), block->callout_string_length);
    const PCRE2_SIZE at = block->current_position;
    const PCRE2_SIZE size = *static_cast<const std::size_t*>(data);
    if (name == kEndOfText)
        return at == size ? 0 : 1;
    if (name == kEndOrFinalLineBreak)
        return at == size || (at + 1 == size && block->subject[at] == '\n') ? 0 : 1;
    return 0;
}

// The longest run of ASCII bytes of each text; none when a text has none, since then nothing can be said of a file
// that is not UTF-8.
std::vector<std::string> asciiParts(const std::vector<std::string>& texts)
{
    std::vector<std::string> parts;
    for (const std::string& text : texts) {
        std::string best;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
                ++end;
            if (end - i > best.size())
                best = text.substr(i, end - i);
            i = end + 1;
        }
        if (best.empty())
            return {};
        parts.push_back(std::move(best));
    }
    return parts;
}

std::vector<std::string> asUtf16(const std::vector<std::string>& asciiTexts, bool bigEndian)
{
    std::vector<std::string> out;
    for (const std::string& text : asciiTexts) {
        std::string wide;
        for (const char c : text) {
            if (bigEndian)
                wide.push_back('\0');
            wide.push_back(c);
            if (!bigEndian)
                wide.push_back('\0');
        }
        out.push_back(std::move(wide));
    }
    return out;
}

std::vector<std::string> folded(std::vector<std::string> texts, const ByteFold& fold)
{
    for (std::string& text : texts) {
        for (char& c : text)
            c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
    }
    return texts;
}

} // namespace kelvane::regex_pattern_text
