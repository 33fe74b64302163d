// The text search of one block against a plain search written here: the block is converted to UTF-8 when its
// encoding asks for it and upper-cased whole with ICU, the text is found with std::string::find, and the preview is
// cut by counting characters (or, in the system's code page, bytes), 50 before the hit and 50 after its length.
// The hit's place in the preview is checked too: the characters of the block whose upper-cased forms hold the
// match (found by upper-casing one character at a time), or the needle's bytes in the code page, cut to the preview.
//
// Input: a byte of switches (the system's code page: UTF-8, 1252 or 1251; try UTF-8; letter case; whether the file
// goes on after the block; long texts), a byte giving the text's length, the text, then the block. For long texts
// a byte after the length says how many times the text is repeated (up to 64), and the block is repeated too, to a
// few times the text's length: a long text over a block of the same period is where checking each candidate in
// full would cost the text's length at every position, and where characters whose upper case is several lie close.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "content/text_encoding.h"
#include "content/text_in_file.h"
#include "content/upper_case.h"
#include "utf8_reference.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& actual)
{
    std::fprintf(stderr, "text search: %s\n  expected (%zu bytes): %.200s\n  actual (%zu bytes): %.200s\n", what,
        expected.size(), expected.c_str(), actual.size(), actual.c_str());
    std::abort();
}

std::string describeHit(const kelvane::TextHit& hit)
{
    return std::to_string(hit.HitStart) + "+" + std::to_string(hit.HitLength) + " of " + hit.Preview;
}

// The preview cut from `start` to `end` of `text`, with the hit's bytes [begin, end) of `text` cut to it.
kelvane::TextHit cutHit(
    std::string_view text, std::size_t start, std::size_t end, std::size_t hitBegin, std::size_t hitEnd)
{
    kelvane::TextHit hit;
    hit.Preview = std::string(text.substr(start, end - start));
    if (hit.Preview.empty())
        return { " ", 0, 0 };
    const std::size_t first = std::clamp(hitBegin, start, end) - start;
    const std::size_t last = std::clamp(hitEnd, start, end) - start;
    hit.HitStart = static_cast<std::uint32_t>(first);
    hit.HitLength = static_cast<std::uint32_t>(std::max(first, last) - first);
    return hit;
}

// The characters of `text` whose forms in the haystack (upper-cased one by one, or as they are) hold its bytes
// [begin, end).
std::pair<std::size_t, std::size_t> referenceSpan(
    std::string_view text, bool caseSensitive, std::size_t begin, std::size_t end)
{
    std::size_t first = text.size();
    std::size_t last = text.size();
    std::size_t haystackAt = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
        const std::string_view unit = text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
        const std::size_t formLength = caseSensitive ? unit.size() : kelvane::testing::ReferenceUpper(unit).size();
        if (first == text.size() && haystackAt + formLength > begin)
            first = static_cast<std::size_t>(at);
        haystackAt += formLength;
        if (haystackAt >= end) {
            last = static_cast<std::size_t>(i);
            break;
        }
    }
    return { first, std::max(first, last) };
}

// A single-byte code page from its bytes' characters: bytes to UTF-8 one by one, UTF-8 to bytes (nothing for a
// character it lacks), and the upper case of each byte's character where the code page has it.
class CodePage {
public:
    explicit CodePage(const char* name)
    {
        for (int b = 0; b < 256; ++b) {
            const std::string character = kelvane::ConvertToUtf8(std::string(1, static_cast<char>(b)), name);
            m_characters[static_cast<std::size_t>(b)] = character;
            if (character != "\xEF\xBF\xBD")
                m_bytes.emplace(character, static_cast<char>(b));
        }
        for (int b = 0; b < 256; ++b) {
            const std::string& character = m_characters[static_cast<std::size_t>(b)];
            m_upper[static_cast<std::size_t>(b)] = static_cast<char>(b);
            std::int32_t i = 0;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i,
                static_cast<std::int32_t>(character.size()), c);
            if (c < 0)
                continue;
            char buffer[4];
            std::int32_t length = 0;
            bool error = false;
            U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, u_toupper(c), error);
            const auto found = m_bytes.find(std::string(buffer, static_cast<std::size_t>(length)));
            if (!error && found != m_bytes.end())
                m_upper[static_cast<std::size_t>(b)] = found->second;
        }
    }

    std::string toUtf8(std::string_view bytes) const
    {
        std::string text;
        for (const char b : bytes)
            text += m_characters[static_cast<unsigned char>(b)];
        return text;
    }
    bool fromUtf8(std::string_view text, std::string& bytes) const
    {
        bytes.clear();
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
            const std::int32_t at = i;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
            const auto found = m_bytes.find(
                std::string(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at))));
            if (c < 0 || found == m_bytes.end())
                return false;
            bytes += found->second;
        }
        return true;
    }
    char upper(char byte) const { return m_upper[static_cast<unsigned char>(byte)]; }

private:
    std::array<std::string, 256> m_characters;
    std::map<std::string, char> m_bytes;
    std::array<char, 256> m_upper {};
};

kelvane::TextHit referenceSearch(std::string_view block, bool blockContinues, const std::string& text,
    const std::string& system, bool tryUtf8, bool caseSensitive, std::string& detected)
{
    if (text.empty() || block.empty() || text.size() > kelvane::kTextBlockSize)
        return {};
    detected = kelvane::DetectTextEncoding(block, system, blockContinues);
    std::string blockText(block);
    if (detected != "utf8" && detected != "utf8bom" && (detected != system || tryUtf8))
        blockText = kelvane::ConvertToUtf8(block, detected);
    if (!tryUtf8 && detected == system && kelvane::NeedsWideApiFor(text, system))
        return {};
    const std::size_t length = text.size();
    if (detected != system || tryUtf8 || system == "utf8") {
        const std::string haystack = caseSensitive ? blockText : kelvane::testing::ReferenceUpper(blockText);
        const std::size_t at = haystack.find(text);
        if (at == std::string::npos)
            return {};
        const std::size_t position = kelvane::testing::ReferenceCharacterCount(std::string_view(haystack).substr(0, at)) + 1;
        const std::size_t before = std::min<std::size_t>(position - 1, 50);
        const std::size_t start = kelvane::testing::ReferenceOffset(blockText, position - before - 1);
        const std::size_t end = start + kelvane::testing::ReferenceOffset(std::string_view(blockText).substr(start), before + length + 50);
        const auto [hitBegin, hitEnd] = referenceSpan(blockText, caseSensitive, at, at + length);
        return cutHit(blockText, start, end, hitBegin, hitEnd);
    }
    // Bytes of the system's code page, searched as they are, with the text in that code page.
    static const CodePage cp1252("cp1252");
    static const CodePage cp1251("cp1251");
    const CodePage& codePage = system == "cp1251" ? cp1251 : cp1252;
    std::string needle;
    if (!codePage.fromUtf8(text, needle))
        return {};
    std::string haystack(block);
    if (!caseSensitive)
        std::transform(
            haystack.begin(), haystack.end(), haystack.begin(), [&codePage](char c) { return codePage.upper(c); });
    const std::size_t at = haystack.find(needle);
    if (at == std::string::npos)
        return {};
    const std::size_t before = std::min<std::size_t>(at, 50);
    const std::size_t start = at - before;
    const std::string_view run = block.substr(start, std::min(before + length + 50, block.size() - start));
    // Each byte is one character of the code page.
    const std::string preview = codePage.toUtf8(run);
    const std::size_t hitBegin = codePage.toUtf8(run.substr(0, before)).size();
    const std::size_t hitEnd = codePage.toUtf8(run.substr(0, before + needle.size())).size();
    return cutHit(preview, 0, preview.size(), hitBegin, hitEnd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t switches = data[0];
    const bool longText = (switches & 32) != 0;
    const std::size_t head = longText ? 3 : 2;
    if (size < head)
        return 0;
    const std::size_t textLength = std::min<std::size_t>(data[1] % 64 + 1, size - head);
    std::string text(reinterpret_cast<const char*>(data + head), textLength);
    std::string_view block(reinterpret_cast<const char*>(data + head + textLength), size - head - textLength);
    std::string repeatedBlock;
    if (longText) {
        const std::string piece = text;
        for (std::size_t k = data[2] % 64; k > 0; --k)
            text += piece;
        constexpr std::size_t kMaxBlock = 32 * 1024;
        while (!block.empty() && repeatedBlock.size() < std::min(kMaxBlock, 4 * text.size()))
            repeatedBlock += block;
        if (!block.empty())
            block = repeatedBlock;
    }
    const std::string system = (switches & 1) == 0 ? "utf8" : (switches & 8) == 0 ? "cp1252" : "cp1251";
    const bool tryUtf8 = (switches & 2) != 0;
    bool caseSensitive = (switches & 4) != 0;
    const bool blockContinues = (switches & 16) != 0;
    if (!caseSensitive) {
        // As the callers do: the text upper-cased, or searched as typed with letter case when it cannot be.
        std::string upper;
        if (kelvane::Utf8UpperCase(text, upper))
            text = upper;
        else
            caseSensitive = true;
    }

    std::string expectedDetected;
    const kelvane::TextHit expected
        = referenceSearch(block, blockContinues, text, system, tryUtf8, caseSensitive, expectedDetected);
    kelvane::TTextInFileFinder finder(text, system, tryUtf8, caseSensitive);
    std::string detected;
    bool stop = false;
    const kelvane::TextHit actual
        = block.empty() ? kelvane::TextHit() : finder.SearchBlock(block, blockContinues, detected, stop);
    if (actual.Preview != expected.Preview)
        fail("the preview differs from the reference", expected.Preview, actual.Preview);
    if (std::size_t { actual.HitStart } + actual.HitLength > actual.Preview.size())
        fail("the hit lies outside the preview", describeHit(expected), describeHit(actual));
    if (actual.HitStart != expected.HitStart || actual.HitLength != expected.HitLength)
        fail("the hit's place in the preview differs from the reference", describeHit(expected), describeHit(actual));
    if (!block.empty() && detected != expectedDetected)
        fail("the encoding differs", expectedDetected, detected);

    // The block's start searched before the rest of it comes in: when it answers, it answers as the whole block.
    for (const std::size_t cut : { block.size() / 2, block.size() * 3 / 4, block.size() - 1 }) {
        if (block.empty() || cut == 0 || cut >= block.size())
            continue;
        std::string startDetected;
        bool startStop = false;
        const std::optional<kelvane::TextHit> early
            = finder.SearchBlockStart(block.substr(0, cut), startDetected, startStop);
        if (!early)
            continue;
        if (startStop && (!stop || actual.Found()))
            fail("the block's start stops a search the whole block does not", describeHit(actual), "stop");
        if (early->Preview != actual.Preview || early->HitStart != actual.HitStart
            || early->HitLength != actual.HitLength)
            fail("the block's start gives another hit than the whole block", describeHit(actual), describeHit(*early));
        if (startDetected != detected)
            fail("the block's start tells another encoding", detected, startDetected);
    }
    return 0;
}
