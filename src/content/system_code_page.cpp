#include "content/system_code_page.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include <langinfo.h>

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

} // namespace kelvane
