#include "content/text_encoding.h"

#include <cstdint>

#include "content/code_page_table.h"
#include "content/utf8.h"

namespace kelvane {

namespace {

// In lower case, because startsWithTag lowers only the block's side. The final space keeps a
// longer word such as "{%encodings" from matching.
constexpr std::string_view kEncodingTag = "{%encoding ";

bool startsWithTag(std::string_view block)
{
    if (block.size() < kEncodingTag.size())
        return false;
    for (std::size_t i = 0; i < kEncodingTag.size(); ++i) {
        char c = block[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kEncodingTag[i])
            return false;
    }
    return true;
}

// A four-byte character can leave at most three bytes before the cut, hence the limit on `tail`.
// If a block ends in E2 82, the start of "€", those two bytes are set aside and only the rest has
// to be valid.
bool isValidUtf8Block(std::string_view block, bool blockContinues)
{
    if (IsValidUtf8(block))
        return true;
    if (!blockContinues)
        return false;
    // The block was cut at a fixed size; a character it cut in two goes on in the next block.
    for (std::size_t tail = 1; tail <= 3 && tail <= block.size(); ++tail) {
        if (IsTruncatedUtf8Sequence(block.substr(block.size() - tail)))
            return IsValidUtf8(block.substr(0, block.size() - tail));
    }
    return false;
}

} // namespace

// "ISO-8859-1" becomes "iso88591". Only hyphens are dropped; underscores and spaces stay and make
// a different name.
std::string NormalizeEncodingName(std::string_view name)
{
    std::string result;
    result.reserve(name.size());
    for (char c : name) {
        if (c == '-')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        result.push_back(c);
    }
    return result;
}

// The order decides: byte order marks come first, then the tag, and only then the UTF-8 check,
// which a tagged block in plain ASCII would pass as well. An empty block gives an empty name.
std::string DetectTextEncoding(std::string_view block, std::string_view systemEncoding, bool blockContinues)
{
    if (block.empty())
        return {};
    if (block.starts_with("\xEF\xBB\xBF"))
        return "utf8bom";
    if (block.starts_with("\xFF\xFE"))
        return "ucs2le";
    if (block.starts_with("\xFE\xFF"))
        return "ucs2be";
    if (startsWithTag(block)) {
        std::size_t start = kEncodingTag.size();
        while (start < block.size() && (block[start] == ' ' || block[start] == '\t'))
            ++start;
        std::size_t end = start;
        while (end < block.size() && block[end] != ' ' && block[end] != '\t' && block[end] != '}')
            ++end;
        // The name is returned as the tag gives it, known or not; ConvertToUtf8 copies the bytes
        // unchanged for a name it does not know.
        return NormalizeEncodingName(block.substr(start, end - start));
    }
    if (isValidUtf8Block(block, blockContinues))
        return "utf8";
    // The block has just failed the UTF-8 check, so "utf8" cannot be the answer; ISO-8859-1 has a
    // character for every byte.
    if (systemEncoding == "utf8")
        return "ISO-8859-1";
    return std::string(systemEncoding);
}

std::string EncodingToldByStart(std::string_view start, std::string_view systemEncoding)
{
    // A start too short to rule out the tag could be the beginning of one.
    if (start.size() < kEncodingTag.size() || startsWithTag(start))
        return {};
    const std::string name = DetectTextEncoding(start, systemEncoding, true);
    return name == "utf8" ? std::string() : name;
}

void AppendUtf16AsUtf8(std::string_view bytes, bool bigEndian, std::string& out)
{
    const std::size_t units = bytes.size() / 2;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto unitAt = [&](std::size_t k) -> std::uint32_t {
        const std::uint32_t first = data[2 * k];
        const std::uint32_t second = data[2 * k + 1];
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    out.reserve(out.size() + units * 3 / 2);
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t c = unitAt(k);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            const std::uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a surrogate without its partner
        AppendUtf8Char(out, c);
    }
}

// `out` is cleared before `block` is read, so `block` must not point into it.
void ConvertToUtf8(std::string_view block, std::string_view name, std::string& out)
{
    out.clear();
    const std::string normalized = NormalizeEncodingName(name);
    if (normalized == "utf8bom") {
        out.assign(block.substr(std::min<std::size_t>(3, block.size())));
    } else if (normalized == "ucs2le" || normalized == "ucs2be") {
        AppendUtf16AsUtf8(block, normalized == "ucs2be", out);
    } else if (const CodePageTable* table = CodePageTable::ForKnownName(normalized)) {
        out.reserve(block.size());
        table->AppendUtf8(block, out);
    } else {
        out.assign(block);
    }
}

std::string ConvertToUtf8(std::string_view block, std::string_view name)
{
    std::string out;
    ConvertToUtf8(block, name, out);
    return out;
}

bool NeedsWideApiFor(std::string_view text, std::string_view systemEncoding)
{
    // Plain ASCII is settled here without looking up a table.
    if (FindFirstNonAscii(text) == text.size() || systemEncoding == "utf8")
        return false;
    const CodePageTable* table = CodePageTable::ForSystemEncoding(systemEncoding);
    // Without a table nothing shows that the text would survive, so the answer is true.
    return table == nullptr || !table->RoundTrips(text);
}

} // namespace kelvane
