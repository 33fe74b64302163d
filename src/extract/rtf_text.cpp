#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include "base/hex_digit.h"
#include "extract/extract_context.h"

namespace kelvane::extract {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::unique_ptr<UConverter, ConverterCloser> openCodePage(int codePage)
{
    // ICU's UTF-8 converter, not the bytes as they are: it turns broken sequences into replacement characters.
    if (codePage == 65001) {
        UErrorCode error = U_ZERO_ERROR;
        return std::unique_ptr<UConverter, ConverterCloser>(ucnv_open("UTF-8", &error));
    }
    for (const std::string prefix : { "windows-", "cp", "ibm-" }) {
        UErrorCode error = U_ZERO_ERROR;
        UConverter* converter = ucnv_open((prefix + std::to_string(codePage)).c_str(), &error);
        if (U_SUCCESS(error) && converter)
            return std::unique_ptr<UConverter, ConverterCloser>(converter);
    }
    UErrorCode error = U_ZERO_ERROR;
    return std::unique_ptr<UConverter, ConverterCloser>(ucnv_open("windows-1252", &error));
}

// Groups that hold no text of the document: tables of fonts, colours and styles, metadata, pictures, objects,
// field instructions and the like.
bool isSkippedDestination(std::string_view word)
{
    static constexpr std::string_view kSkipped[] = { "fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
        "objdata", "themedata", "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable",
        "rsidtbl", "generator", "xmlnstbl", "filetbl", "revtbl", "fldinst", "pgdsctbl", "mmathPr", "userprops",
        "bkmkstart", "bkmkend", "nonshppict", "shpinst", "wgrffmtfilter", "fchars", "lchars", "listtext" };
    for (auto skipped : kSkipped)
        if (word == skipped)
            return true;
    return false;
}

class RtfReader {
public:
    RtfReader(std::string_view data, ExtractContext& context)
        : m_data(data)
        , m_context(context)
        , m_converter(openCodePage(1252))
    {
    }

    ExtractOutcome run()
    {
        m_groups.push_back({});
        while (m_at < m_data.size() && !m_context.stopped()) {
            const char c = m_data[m_at++];
            if (c == '{') {
                flushBytes();
                if (m_depth++ < kMaxGroups)
                    m_groups.push_back(m_groups.back());
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                flushBytes();
                if (m_depth == 0)
                    break;
                if (m_depth-- <= kMaxGroups && m_groups.size() > 1)
                    m_groups.pop_back();
                m_groupStart = false;
                continue;
            }
            const bool atGroupStart = std::exchange(m_groupStart, false);
            if (c == '\\') {
                controlWord(atGroupStart);
            } else if (c != '\r' && c != '\n') {
                if (static_cast<unsigned char>(c) >= 0x80)
                    byte(static_cast<unsigned char>(c));
                else
                    literal(std::string_view(&c, 1));
            }
        }
        flushBytes();
        flushText();
        if (m_context.stopped())
            return m_context.outcome();
        return {};
    }

private:
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    static constexpr int kMaxGroups = 1000;

    Group& group() { return m_groups.back(); }

    // A character of the text: dropped while a \u's fallback characters are being skipped or in a skipped group.
    bool consumeFallback()
    {
        if (m_fallback > 0) {
            --m_fallback;
            return true;
        }
        return group().skip;
    }

    void literal(std::string_view text)
    {
        if (consumeFallback())
            return;
        flushBytes();
        put(text);
    }

    void byte(unsigned char value)
    {
        if (consumeFallback())
            return;
        m_bytes.push_back(static_cast<char>(value));
    }

    void put(std::string_view text)
    {
        m_text.append(text);
        if (m_text.size() >= 64 * 1024)
            flushText();
    }

    void putCodePoint(UChar32 point)
    {
        if (group().skip)
            return;
        flushBytes();
        char buffer[4];
        std::int32_t length = 0;
        UBool error = false;
        U8_APPEND(buffer, length, 4, point, error);
        if (!error)
            put(std::string_view(buffer, static_cast<std::size_t>(length)));
    }

    void flushBytes()
    {
        if (m_bytes.empty())
            return;
        if (m_converter) {
            std::u16string wide(m_bytes.size() * 2 + 2, u'\0');
            UErrorCode error = U_ZERO_ERROR;
            const std::int32_t units
                = ucnv_toUChars(m_converter.get(), wide.data(), static_cast<std::int32_t>(wide.size()), m_bytes.data(),
                    static_cast<std::int32_t>(m_bytes.size()), &error);
            if (U_SUCCESS(error))
                for (std::int32_t i = 0; i < units;) {
                    UChar32 point;
                    U16_NEXT(wide.data(), i, units, point);
                    char buffer[4];
                    std::int32_t length = 0;
                    UBool bad = false;
                    U8_APPEND(buffer, length, 4, point, bad);
                    if (!bad)
                        put(std::string_view(buffer, static_cast<std::size_t>(length)));
                }
        }
        m_bytes.clear();
    }

    void flushText()
    {
        if (!m_text.empty())
            m_context.write(m_text);
        m_text.clear();
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void controlWord(bool atGroupStart)
    {
        if (m_at >= m_data.size())
            return;
        const char first = m_data[m_at];
        if (!isLetter(first)) {
            ++m_at;
            controlSymbol(first);
            return;
        }
        const std::size_t start = m_at;
        while (m_at < m_data.size() && isLetter(m_data[m_at]) && m_at - start < 32)
            ++m_at;
        const std::string_view word = m_data.substr(start, m_at - start);
        bool hasValue = false;
        bool negative = false;
        long long value = 0;
        if (m_at < m_data.size() && m_data[m_at] == '-') {
            negative = true;
            ++m_at;
        }
        for (int digits = 0; m_at < m_data.size() && isDigit(m_data[m_at]); ++m_at)
            if (digits++ < 10) {
                value = value * 10 + (m_data[m_at] - '0');
                hasValue = true;
            }
        if (negative)
            value = -value;
        if (m_at < m_data.size() && m_data[m_at] == ' ')
            ++m_at;
        handleWord(word, hasValue, value, atGroupStart);
    }

    void controlSymbol(char symbol)
    {
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            literal(std::string_view(&symbol, 1));
            break;
        case '~':
            if (!consumeFallback())
                putCodePoint(0xA0);
            break;
        case '_':
            literal("-");
            break;
        case '*':
            // "\*" marks a destination that readers which do not know it skip, which is all of them here.
            group().skip = true;
            break;
        case '\'': {
            if (m_at + 2 > m_data.size())
                return;
            const int high = HexDigitValue(m_data[m_at]);
            const int low = HexDigitValue(m_data[m_at + 1]);
            m_at += 2;
            if (high >= 0 && low >= 0)
                byte(static_cast<unsigned char>(high * 16 + low));
            break;
        }
        case '\r':
        case '\n':
            literal("\n");
            break;
        default:
            break;
        }
    }

    void handleWord(std::string_view word, bool hasValue, long long value, bool atGroupStart)
    {
        if (atGroupStart && isSkippedDestination(word)) {
            group().skip = true;
            return;
        }
        if (word == "ansicpg" && hasValue) {
            flushBytes();
            m_converter = openCodePage(static_cast<int>(value));
        } else if (word == "uc" && hasValue) {
            group().unicodeSkip = value < 0 ? 0 : static_cast<int>(std::min<long long>(value, 16));
        } else if (word == "u" && hasValue) {
            const long long unit = value < 0 ? value + 65536 : value;
            m_fallback = 0;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                m_highSurrogate = static_cast<UChar32>(unit);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF && m_highSurrogate) {
                putCodePoint(U16_GET_SUPPLEMENTARY(m_highSurrogate, static_cast<UChar32>(unit)));
                m_highSurrogate = 0;
            } else if (unit >= 0 && unit <= 0xFFFF) {
                putCodePoint(static_cast<UChar32>(unit));
            }
            m_fallback = group().unicodeSkip;
        } else if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
            literal("\n");
        } else if (word == "tab" || word == "cell") {
            literal("\t");
        } else if (word == "emdash") {
            putCodePoint(0x2014);
        } else if (word == "endash") {
            putCodePoint(0x2013);
        } else if (word == "bullet") {
            putCodePoint(0x2022);
        } else if (word == "lquote") {
            putCodePoint(0x2018);
        } else if (word == "rquote") {
            putCodePoint(0x2019);
        } else if (word == "ldblquote") {
            putCodePoint(0x201C);
        } else if (word == "rdblquote") {
            putCodePoint(0x201D);
        }
    }

    std::string_view m_data;
    ExtractContext& m_context;
    std::unique_ptr<UConverter, ConverterCloser> m_converter;
    std::size_t m_at = 0;
    int m_depth = 0;
    bool m_groupStart = false;
    std::vector<Group> m_groups;
    int m_fallback = 0;
    UChar32 m_highSurrogate = 0;
    std::string m_bytes;
    std::string m_text;
};

} // namespace

ExtractOutcome extractRtf(std::string_view data, ExtractContext& context) { return RtfReader(data, context).run(); }

} // namespace kelvane::extract
