/*
 * Upper-cases by sizing the output with UpperCaseRoom first, then cutting it to the length
 * written.
 */
#include "content/upper_case.h"

#include "content/case_tables.h"

namespace kelvane {

bool Utf8UpperCase(std::string_view text, std::string& out)
{
    // `text` must not view `out` itself: this resize may move or overwrite its bytes.
    out.resize(UpperCaseRoom(text.size()));
    bool valid = true;
    out.resize(Utf8UpperCaseInto(text, out.data(), valid));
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
