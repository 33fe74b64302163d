#include "shell/code_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <langinfo.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace kelvane {

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr int kFallbackCodePage = 1252;

/// A positive decimal number with nothing around it, or 0.
int parseCodePage(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end || value <= 0)
        return 0;
    return value;
}

/// Upper case without the separators, so that "UTF-8", "utf8" and "UTF_8" compare equal.
std::string normalizedCodeSet(std::string_view codeSet)
{
    std::string result;
    for (const char c : codeSet) {
        if (c == '-' || c == '_' || c == '.' || c == ' ')
            continue;
        result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return result;
}

/// Opens the ICU converter for a Windows code page, or returns null when ICU has none.
UConverter* openConverter(int codePage)
{
    const std::string number = std::to_string(codePage);
    std::vector<std::string> names { "windows-" + number, "cp" + number, "ibm-" + number };
    // ICU knows ISO-8859-1 only by its own names, not by its Windows number.
    if (codePage == 28591)
        names.insert(names.begin(), "ISO-8859-1");
    for (const std::string& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name.c_str(), &status);
        // An ambiguous alias is only a warning; the converter ICU picks for it is the Windows one.
        if (U_SUCCESS(status) && converter)
            return converter;
        if (converter)
            ucnv_close(converter);
    }
    return nullptr;
}

/// The converter of the code page last asked for on this thread. ICU converters hold conversion state and must
/// not be shared between threads; opening one per call would cost more than the round trip itself.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() { close(); }

    UConverter* get(int codePage)
    {
        if (!m_valid || m_codePage != codePage) {
            close();
            m_converter = openConverter(codePage);
            m_codePage = codePage;
            m_valid = true;
        }
        return m_converter;
    }

private:
    void close()
    {
        if (m_converter)
            ucnv_close(m_converter);
        m_converter = nullptr;
        m_valid = false;
    }

    UConverter* m_converter = nullptr;
    int m_codePage = 0;
    bool m_valid = false;
};

std::u16string utf8ToUtf16(std::string_view text)
{
    // A UTF-8 text never has more UTF-16 units than bytes.
    std::u16string result(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return result;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string result(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return result;
}

/// Unicode to the code page; characters it lacks become ICU's substitution character.
std::optional<std::string> toCodePage(UConverter* converter, std::u16string_view text)
{
    const auto sourceLength = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, nullptr, 0, text.data(), sourceLength, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string result(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    ucnv_fromUChars(converter, result.data(), length, text.data(), sourceLength, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

std::optional<std::u16string> fromCodePage(UConverter* converter, std::string_view bytes)
{
    const auto sourceLength = static_cast<int32_t>(bytes.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, nullptr, 0, bytes.data(), sourceLength, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::u16string result(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    ucnv_toUChars(converter, result.data(), length, bytes.data(), sourceLength, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

} // namespace

/// The Windows code page closest to a locale codeset name as nl_langinfo(CODESET) reports it; 1252 for a
/// codeset it does not know. Kept out of the header: only SystemCodePage and its tests use it.
int CodePageForCodeSet(std::string_view codeSet)
{
    static constexpr std::array<std::pair<std::string_view, int>, 25> table { {
        { "UTF8", 65001 },
        { "ANSIX341968", 1252 }, // what the plain C locale reports
        { "ASCII", 1252 },
        { "USASCII", 1252 },
        { "ISO88591", 1252 },
        { "ISO885915", 1252 },
        { "ISO88592", 1250 },
        { "ISO88595", 1251 },
        { "KOI8R", 1251 },
        { "KOI8U", 1251 },
        { "ISO88597", 1253 },
        { "ISO88599", 1254 },
        { "ISO88598", 1255 },
        { "ISO88596", 1256 },
        { "ISO885913", 1257 },
        { "EUCJP", 932 },
        { "SHIFTJIS", 932 },
        { "SJIS", 932 },
        { "GB2312", 936 },
        { "GBK", 936 },
        { "GB18030", 936 },
        { "EUCKR", 949 },
        { "BIG5", 950 },
        { "BIG5HKSCS", 950 },
        { "TIS620", 874 },
    } };

    const std::string name = normalizedCodeSet(codeSet);
    for (const auto& [known, codePage] : table) {
        if (name == known)
            return codePage;
    }
    // Windows code pages under their own names ("CP1251", "WINDOWS-1251") are already what we want.
    for (const std::string_view prefix : { std::string_view("CP"), std::string_view("WINDOWS") }) {
        if (name.starts_with(prefix)) {
            if (const int codePage = parseCodePage(std::string_view(name).substr(prefix.size())))
                return codePage;
        }
    }
    return kFallbackCodePage;
}

int SystemCodePage()
{
    // Read on every call: it is one environment lookup, and it lets a user (or a test) switch code pages.
    if (const char* forced = std::getenv("KELVANE_CODEPAGE")) {
        if (const int codePage = parseCodePage(forced))
            return codePage;
    }
    // The application has called setlocale at start-up; until then this reports the C locale's ASCII.
    const char* codeSet = ::nl_langinfo(CODESET);
    return CodePageForCodeSet(codeSet ? codeSet : "");
}

std::string SystemTextEncodingName()
{
    const int codePage = SystemCodePage();
    return codePage == kUtf8CodePage ? std::string("utf8") : "cp" + std::to_string(codePage);
}

bool NeedsWideApi(std::string_view text)
{
    const bool ascii
        = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (ascii)
        return false;
    const int codePage = SystemCodePage();
    if (codePage == kUtf8CodePage)
        return false;

    thread_local ConverterCache cache;
    UConverter* converter = cache.get(codePage);
    // Without a converter nothing but ASCII is known to survive, and the wide call is always safe.
    if (!converter)
        return true;

    const std::optional<std::string> narrow = toCodePage(converter, utf8ToUtf16(text));
    if (!narrow)
        return true;
    const std::optional<std::u16string> wide = fromCodePage(converter, *narrow);
    if (!wide)
        return true;
    return utf16ToUtf8(*wide) != text;
}

} // namespace kelvane
