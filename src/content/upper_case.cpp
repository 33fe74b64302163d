#include "content/upper_case.h"

#include "content/case_tables.h"

namespace kelvane {

bool Utf8UpperCase(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    bool valid = true;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // ASCII runs are copied and upper-cased in place; only the other characters need the case tables.
        const std::size_t runEnd = i + FindFirstNonAscii(text.substr(i));
        if (runEnd > i) {
            const std::size_t start = out.size();
            out.append(text.data() + i, runEnd - i);
            AsciiUpperCaseRun(out.data() + start, runEnd - i);
            i = runEnd;
            if (i == size)
                break;
        }
        std::int32_t c = 0;
        const std::size_t length = NextUtf8Char(text, i, c);
        if (c < 0) {
            out.append(text.data() + i, length);
            valid = false;
        } else {
            const UpperCaseForm form = FullUpperCaseOf(static_cast<char32_t>(c));
            out.append(form.bytes, form.length);
        }
        i += length;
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

void AsciiUpperCaseInPlace(std::string& text) { AsciiUpperCaseRun(text.data(), text.size()); }

} // namespace kelvane
