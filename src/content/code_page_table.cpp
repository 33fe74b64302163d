#include "content/code_page_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "content/utf8.h"

namespace kelvane {

namespace {

// Also marks the bytes in m_codePoints that have no character of their own, lead bytes included.
constexpr char32_t kReplacement = 0xFFFD;

struct KnownCodePage {
    std::string_view name;
    const char* icuName;
};

// Names are compared exactly, so they stand here in lower case and without hyphens. The ICU name
// doubles as the cache key.
constexpr KnownCodePage kKnownCodePages[] = {
    { "iso88591", "ISO-8859-1" },
    { "iso88592", "ISO-8859-2" },
    { "cp1250", "windows-1250" },
    { "cp1251", "windows-1251" },
    { "cp1252", "windows-1252" },
    { "cp1253", "windows-1253" },
    { "cp1254", "windows-1254" },
    { "cp1255", "windows-1255" },
    { "cp1256", "windows-1256" },
    { "cp1257", "windows-1257" },
    { "cp1258", "windows-1258" },
    { "cp437", "ibm-437" },
    { "cp850", "ibm-850" },
    { "cp852", "ibm-852" },
    { "cp866", "ibm-866" },
    { "cp874", "windows-874" },
    { "cp932", "windows-932" },
    { "cp936", "windows-936" },
    { "cp949", "windows-949" },
    { "cp950", "windows-950" },
    { "koi8", "KOI8-R" },
};

// Every byte sequence that stands for no character becomes one U+FFFD. ICU's own substitute would be U+001A for
// some code pages, which is a character of its own here.
void toUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, std::int32_t,
    UConverterCallbackReason reason, UErrorCode* status)
{
    // Reasons above UCNV_IRREGULAR are reset, close and clone notices, not bad input, so nothing
    // is written for them. For bad input the status must be cleared, or ICU would end the
    // conversion there.
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    static const UChar replacement = static_cast<UChar>(kReplacement);
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// A value without a UTF-8 form, such as a surrogate, is written as U+FFFD. At most four bytes are
// appended, which the four-byte rows of m_utf8 rely on.
void appendUtf8(char32_t c, std::string& out)
{
    char bytes[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, 4, static_cast<UChar32>(c), error);
    if (error)
        out.append("\xEF\xBF\xBD");
    else
        out.append(bytes, static_cast<std::size_t>(length));
}

// ICU's PC code-page tables rotate the three control bytes; these undo it on either side.
constexpr char swappedControlToOwn(char c)
{
    // ICU decodes byte 0x1A to U+001C, 0x1C to U+007F and 0x7F to U+001A, so a decoded 0x1C came
    // from byte 0x1A. The values form a cycle; replacing them in separate passes would map some
    // twice.
    return c == 0x1C ? char { 0x1A } : c == 0x7F ? char { 0x1C } : c == 0x1A ? char { 0x7F } : c;
}
constexpr UChar ownControlToSwapped(UChar c)
{
    // The inverse: ICU encodes U+001C as byte 0x1A, so a wanted 0x1A is handed over as 0x1C.
    return c == 0x1A ? UChar { 0x1C } : c == 0x1C ? UChar { 0x7F } : c == 0x7F ? UChar { 0x1A } : c;
}

// Guards the map of tableCache() and stays held while a table is built, so two threads cannot
// build the same one.
std::mutex g_tablesMutex;
// Entries are never removed, which keeps the raw pointers returned by the lookups valid. A null
// entry records a failed build, so it is not tried again.
std::map<std::string, std::unique_ptr<CodePageTable>, std::less<>>& tableCache()
{
    static std::map<std::string, std::unique_ptr<CodePageTable>, std::less<>> cache;
    return cache;
}

} // namespace

// Owns the ICU handle, so that early returns close it too.
struct CodePageTable::Converter {
    UConverter* handle = nullptr;
    ~Converter()
    {
        if (handle != nullptr)
            ucnv_close(handle);
    }
};

CodePageTable::CodePageTable(std::string icuName)
    : m_icuName(std::move(icuName))
{
}

CodePageTable::~CodePageTable() = default;

// Returns null when ICU has no such converter or rejects a callback. Each call opens its own
// because a UConverter carries conversion state and cannot serve two threads at once, while the
// table is shared.
std::unique_ptr<CodePageTable::Converter> CodePageTable::openConverter() const
{
    auto converter = std::make_unique<Converter>();
    UErrorCode status = U_ZERO_ERROR;
    converter->handle = ucnv_open(m_icuName.c_str(), &status);
    // An ambiguous alias is only a warning: ICU then takes the Windows table, which is the one wanted.
    if (U_FAILURE(status) || converter->handle == nullptr)
        return nullptr;
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter->handle, toUnicodeReplacement, nullptr, nullptr, nullptr, &status);
    // No substitute is written when encoding: ICU's error is passed on, which FromUtf8 turns into
    // false and buildDoubleByteUpperCase into a skipped pair.
    ucnv_setFromUCallBack(converter->handle, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

bool CodePageTable::build()
{
    const auto converter = openConverter();
    if (!converter)
        return false;
    UConverter* cnv = converter->handle;
    const std::int8_t maxCharSize = ucnv_getMaxCharSize(cnv);
    if (maxCharSize < 1 || maxCharSize > 2)
        return false;
    m_singleByte = maxCharSize == 1;

    for (std::size_t b = 0; b < 256; ++b) {
        // Fed alone without flushing, a lead byte gives nothing yet; any other byte gives its character.
        ucnv_resetToUnicode(cnv);
        const char source[1] = { static_cast<char>(b) };
        const char* sourcePos = source;
        UChar target[4];
        UChar* targetPos = target;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &targetPos, target + 4, &sourcePos, source + 1, nullptr, false, &status);
        const auto produced = static_cast<std::int32_t>(targetPos - target);
        char32_t c = kReplacement;
        if (U_SUCCESS(status) && produced == 0 && !m_singleByte) {
            m_leadByte[b] = true;
        } else if (U_SUCCESS(status) && produced > 0) {
            std::int32_t k = 0;
            UChar32 cp = 0;
            U16_NEXT(target, k, produced, cp);
            if (k == produced)
                c = static_cast<char32_t>(cp);
        }
        m_codePoints[b] = c;
    }
    ucnv_resetToUnicode(cnv);

    m_swappedControls = m_codePoints[0x1A] == 0x1C && m_codePoints[0x1C] == 0x7F && m_codePoints[0x7F] == 0x1A;
    if (m_swappedControls) {
        m_codePoints[0x1A] = 0x1A;
        m_codePoints[0x1C] = 0x1C;
        m_codePoints[0x7F] = 0x7F;
    }

    for (std::size_t b = 0; b < 256; ++b) {
        std::string utf8;
        appendUtf8(m_codePoints[b], utf8);
        std::memcpy(m_utf8[b].data(), utf8.data(), utf8.size());
        m_utf8Length[b] = static_cast<std::uint8_t>(utf8.size());
        m_widestUtf8 = std::max(m_widestUtf8, utf8.size());
        if (b < 0x80 && (m_codePoints[b] != b || m_leadByte[b]))
            m_asciiIsAscii = false;
    }

    // The simple upper case of each single-byte character, where the code page has it as a single byte too.
    for (std::size_t b = 0; b < 256; ++b) {
        m_byteUpper[b] = static_cast<std::uint8_t>(b);
        const char32_t c = m_codePoints[b];
        if (m_leadByte[b] || c == kReplacement)
            continue;
        const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
        if (upper == c)
            continue;
        for (std::size_t other = 0; other < 256; ++other) {
            if (!m_leadByte[other] && m_codePoints[other] == upper) {
                m_byteUpper[b] = static_cast<std::uint8_t>(other);
                break;
            }
        }
    }
    return true;
}

const CodePageTable* CodePageTable::ForKnownName(std::string_view normalizedName)
{
    for (const KnownCodePage& known : kKnownCodePages) {
        if (known.name != normalizedName)
            continue;
        const std::lock_guard lock(g_tablesMutex);
        auto& cache = tableCache();
        auto found = cache.find(known.icuName);
        if (found == cache.end()) {
            // std::make_unique cannot reach the private constructor.
            std::unique_ptr<CodePageTable> table(new CodePageTable(known.icuName));
            if (!table->build())
                table.reset();
            found = cache.emplace(known.icuName, std::move(table)).first;
        }
        return found->second.get();
    }
    return nullptr;
}

const CodePageTable* CodePageTable::ForSystemEncoding(std::string_view name)
{
    // ForKnownName locks g_tablesMutex itself, so this call must stay ahead of the lock below: one
    // thread may not lock a std::mutex twice.
    if (const CodePageTable* known = ForKnownName(name))
        return known;
    if (!name.starts_with("cp"))
        return nullptr;
    const std::string_view digits = name.substr(2);
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest must be one positive number; "cp", "cp-5" and "cp1252x" all give null.
    if (error != std::errc() || end != digits.data() + digits.size() || number <= 0)
        return nullptr;

    // The prefix keeps these keys apart from the plain ICU names that ForKnownName stores in the
    // same map.
    const std::string key = "system:" + std::string(digits);
    const std::lock_guard lock(g_tablesMutex);
    auto& cache = tableCache();
    auto found = cache.find(key);
    if (found == cache.end()) {
        std::unique_ptr<CodePageTable> table;
        // The first name that build() accepts wins, so a Windows table is preferred to an IBM one
        // of the same number.
        for (const std::string& icuName :
            { "windows-" + std::string(digits), "cp" + std::string(digits), "ibm-" + std::string(digits) }) {
            std::unique_ptr<CodePageTable> candidate(new CodePageTable(icuName));
            if (candidate->build()) {
                table = std::move(candidate);
                break;
            }
        }
        found = cache.emplace(key, std::move(table)).first;
    }
    return found->second.get();
}

void CodePageTable::AppendUtf8(std::string_view bytes, std::string& out) const
{
    if (m_singleByte) {
        // Room for the widest form of every byte, and for a whole table entry copied at the last one, so that the
        // bytes are written through a pointer: binary files alternate short runs of ASCII with other bytes, and an
        // append per character made their decoding the bulk of a search's time.
        const std::size_t start = out.size();
        out.resize(start + bytes.size() * m_widestUtf8 + 4);
        char* to = out.data() + start;
        const char* from = bytes.data();
        const char* const end = from + bytes.size();
        const auto put = [&](std::uint8_t b) {
            std::memcpy(to, m_utf8[b].data(), 4);
            to += m_utf8Length[b];
        };
        // Sixteen bytes at a time: copied as they are when all are ASCII, else each through the table.
        while (end - from >= 16) {
            std::uint64_t words[2];
            std::memcpy(words, from, 16);
            if (m_asciiIsAscii && ((words[0] | words[1]) & 0x8080808080808080ULL) == 0) {
                std::memcpy(to, from, 16);
                to += 16;
            } else {
                for (int k = 0; k < 16; ++k)
                    put(static_cast<std::uint8_t>(from[k]));
            }
            from += 16;
        }
        while (from < end)
            put(static_cast<std::uint8_t>(*from++));
        out.resize(static_cast<std::size_t>(to - out.data()));
        return;
    }

    const auto converter = openConverter();
    const std::size_t start = out.size();
    if (converter) {
        // A byte gives at most three bytes of UTF-8 (a character of the first plane, or U+FFFD).
        out.resize(start + bytes.size() * 3 + 8);
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t written = ucnv_toAlgorithmic(UCNV_UTF8, converter->handle, out.data() + start,
            static_cast<std::int32_t>(out.size() - start), bytes.data(), static_cast<std::int32_t>(bytes.size()),
            &status);
        if (U_SUCCESS(status)) {
            out.resize(start + static_cast<std::size_t>(written));
            if (m_swappedControls) {
                for (std::size_t k = start; k < out.size(); ++k)
                    out[k] = swappedControlToOwn(out[k]);
            }
            return;
        }
    }
    // Without ICU's table nothing can be read; every byte is a character nobody knows.
    out.resize(start);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        out.append("\xEF\xBF\xBD");
}

bool CodePageTable::FromUtf8(std::string_view text, std::string& out) const
{
    out.clear();
    // UTF-16 never has more units than UTF-8 has bytes (four bytes become two units), so the text
    // fits, with one unit for the terminator.
    std::u16string wide(text.size() + 1, u'\0');
    std::int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), static_cast<std::int32_t>(wide.size()), &wideLength, text.data(),
        static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return false;
    wide.resize(static_cast<std::size_t>(wideLength));
    if (m_swappedControls) {
        for (char16_t& unit : wide)
            unit = ownControlToSwapped(unit);
    }
    const auto converter = openConverter();
    if (!converter)
        return false;
    // A unit takes at most two bytes, since build() refuses longer characters.
    out.resize(wide.size() * 2 + 4);
    status = U_ZERO_ERROR;
    const std::int32_t written = ucnv_fromUChars(converter->handle, out.data(), static_cast<std::int32_t>(out.size()),
        wide.data(), static_cast<std::int32_t>(wide.size()), &status);
    if (U_FAILURE(status))
        return false;
    out.resize(static_cast<std::size_t>(written));
    return true;
}

bool CodePageTable::RoundTrips(std::string_view text) const
{
    std::string bytes;
    if (!FromUtf8(text, bytes))
        return false;
    // Encoding without an error is not enough: a character that comes back as another one, or not
    // at all, shows only in this comparison.
    std::string back;
    AppendUtf8(bytes, back);
    return back == text;
}

// The index is lead << 8 | trail and the value is the upper-case pair in the same layout, 0 where
// the pair stays. In cp932 the full-width "ａ" is 82 81 and "Ａ" is 82 60, so entry 0x8281 holds
// 0x8260. Without a converter all entries stay 0.
void CodePageTable::buildDoubleByteUpperCase() const
{
    m_doubleUpper.assign(65536, 0);
    const auto converter = openConverter();
    if (!converter)
        return;
    UConverter* cnv = converter->handle;
    for (std::size_t lead = 0; lead < 256; ++lead) {
        if (!m_leadByte[lead])
            continue;
        for (std::size_t trail = 0; trail < 256; ++trail) {
            const char pair[2] = { static_cast<char>(lead), static_cast<char>(trail) };
            UChar decoded[4];
            UErrorCode status = U_ZERO_ERROR;
            const std::int32_t length = ucnv_toUChars(cnv, decoded, 4, pair, 2, &status);
            if (U_FAILURE(status) || length != 1 || decoded[0] == kReplacement)
                continue;
            const auto upper = static_cast<UChar>(u_toupper(decoded[0]));
            if (upper == decoded[0])
                continue;
            char encoded[4];
            status = U_ZERO_ERROR;
            const std::int32_t encodedLength = ucnv_fromUChars(cnv, encoded, 4, &upper, 1, &status);
            // An upper case that encodes to one byte is left out, as it would change the length of
            // the text.
            if (U_SUCCESS(status) && encodedLength == 2 && m_leadByte[static_cast<std::uint8_t>(encoded[0])]) {
                m_doubleUpper[lead << 8 | trail] = static_cast<std::uint16_t>(
                    static_cast<std::uint8_t>(encoded[0]) << 8 | static_cast<std::uint8_t>(encoded[1]));
            }
        }
    }
}

void CodePageTable::UpperCaseInPlace(char* data, std::size_t size) const
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(data);
    if (m_singleByte) {
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = m_byteUpper[bytes[i]];
        return;
    }
    // Threads that arrive during the first call wait here until the table is complete.
    std::call_once(m_doubleUpperOnce, [this] { buildDoubleByteUpperCase(); });
    std::size_t i = 0;
    while (i < size) {
        // A pair is handled as a unit because a trail byte can look like an ASCII letter: in
        // cp932, 82 61 is "Ｂ", and mapping its 0x61 alone would damage it. So `data` must start on
        // a character boundary.
        if (m_leadByte[bytes[i]] && i + 1 < size) {
            const std::uint16_t upper = m_doubleUpper[static_cast<std::size_t>(bytes[i]) << 8 | bytes[i + 1]];
            if (upper != 0) {
                bytes[i] = static_cast<std::uint8_t>(upper >> 8);
                bytes[i + 1] = static_cast<std::uint8_t>(upper & 0xFF);
            }
            i += 2;
        } else {
            bytes[i] = m_byteUpper[bytes[i]];
            ++i;
        }
    }
}

} // namespace kelvane
