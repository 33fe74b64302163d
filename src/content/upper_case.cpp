#include "content/upper_case.h"

#include <array>
#include <cstdint>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace kelvane {

namespace {

constexpr std::array<unsigned char, 256> makeAsciiUpperTable()
{
    std::array<unsigned char, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<unsigned char>((i >= 'a' && i <= 'z') ? i - 32 : i);
    return table;
}

constexpr auto kAsciiUpper = makeAsciiUpperTable();

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* rootCaseMap()
{
    // The root locale keeps results independent of the user's language (no Turkish dotted I).
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map([] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* created = ucasemap_open("", 0, &status);
        return U_SUCCESS(status) ? created : nullptr;
    }());
    return map.get();
}

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the bytes there are not one.
std::size_t validSequenceLength(std::string_view text, std::size_t i)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto offset = static_cast<std::int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    return c < 0 ? 0 : static_cast<std::size_t>(offset) - i;
}

bool appendUpperRun(std::string_view run, std::string& out)
{
    UCaseMap* map = rootCaseMap();
    if (map == nullptr) {
        out.append(run);
        return false;
    }
    const std::size_t start = out.size();
    // Full upper-casing grows a text by at most three times.
    out.resize(start + run.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written = ucasemap_utf8ToUpper(map, out.data() + start, static_cast<std::int32_t>(out.size() - start),
        run.data(), static_cast<std::int32_t>(run.size()), &status);
    if (U_FAILURE(status)) {
        out.resize(start);
        out.append(run);
        return false;
    }
    out.resize(start + static_cast<std::size_t>(written));
    return true;
}

} // namespace

bool Utf8UpperCase(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    bool valid = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(kAsciiUpper[byte]));
            ++i;
            continue;
        }
        // A run of valid non-ASCII characters goes through ICU in one call.
        std::size_t runEnd = i;
        while (runEnd < text.size() && static_cast<unsigned char>(text[runEnd]) >= 0x80) {
            const std::size_t length = validSequenceLength(text, runEnd);
            if (length == 0)
                break;
            runEnd += length;
        }
        if (runEnd > i) {
            if (!appendUpperRun(text.substr(i, runEnd - i), out))
                valid = false;
            i = runEnd;
        } else {
            out.push_back(text[i]);
            valid = false;
            ++i;
        }
    }
    return valid;
}

std::string Utf8UpperCaseOrSame(std::string_view text)
{
    std::string out;
    if (!Utf8UpperCase(text, out))
        return std::string(text);
    return out;
}

void AsciiUpperCaseInPlace(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(kAsciiUpper[static_cast<unsigned char>(c)]);
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = validSequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace kelvane
