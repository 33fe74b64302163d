// The reader of the cache's stored values, from any bytes (the cache's file may be damaged): it refuses or reads a
// result, never more than it unpacks; what it reads, written again, reads back the same, and the plain reader
// agrees with the packed one.
// Input: a stored value as it is, or, after a first byte 'P', the plain bytes of a result, which the harness packs
// itself so that the reader of the parts meets any bytes behind a sound stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/extract_cache.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "extract cache value: %s\n", what);
    std::abort();
}

bool same(const kelvane::ExtractResult& a, const kelvane::ExtractResult& b)
{
    if (a.status != b.status || a.reason != b.reason || a.outputLimit != b.outputLimit
        || a.parts.size() != b.parts.size())
        return false;
    for (std::size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].member != b.parts[i].member || a.parts[i].text != b.parts[i].text
            || a.parts[i].status != b.parts[i].status || a.parts[i].reason != b.parts[i].reason)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvane;
    // A copy of exactly `size` bytes, so that reading one byte past the end is caught by the sanitizers.
    const std::string input(reinterpret_cast<const char*>(data), size);
    ExtractResult result;
    bool read = false;
    if (!input.empty() && input[0] == 'P') {
        const std::string_view plain = std::string_view(input).substr(1);
        read = ParseExtractResult(plain, result);
        // The first version's bytes are read as well and written as the current one's, which has the output limit.
        const bool current = !plain.empty() && plain[0] == SerializeExtractResult({})[0];
        if (read && current && SerializeExtractResult(result) != plain)
            fail("plain bytes read that are not what writing the result gives");
        if (read && !current && result.outputLimit != 0)
            fail("a value of the first version read with an output limit");
        ExtractResult viaValue;
        // The packed reader must agree with the plain one on the same bytes.
        ExtractResult sample;
        sample.parts.push_back({ "", std::string(plain), ExtractStatus::Ok, "" });
        const std::string wrapped = EncodeCacheValue(sample);
        if (!DecodeCacheValue(wrapped, viaValue) || !same(viaValue, sample))
            fail("a written value does not read back");
    } else {
        read = DecodeCacheValue(input, result, 1u << 24);
        if (!read && (!result.parts.empty() || !result.reason.empty()))
            fail("a refused value left a result behind");
    }
    if (!read)
        return 0;
    ExtractResult again;
    if (!DecodeCacheValue(EncodeCacheValue(result), again) || !same(again, result))
        fail("a result read does not survive being written again");
    return 0;
}
