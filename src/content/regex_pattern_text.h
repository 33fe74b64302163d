#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include "content/byte_search.h"

// What the matcher makes of a pattern's text before and around compiling it: the checks of the text's end it adds,
// and the forms of its literals that the files' bytes are searched for.
namespace kelvane::regex_pattern_text {

/// `pattern` with a callout after each \z and \Z that holds the place to the end of the text the match is given
/// (PCRE2 10.42's interpreter takes the end of a run of valid UTF-8 for it); empty when it holds neither.
std::string withEndChecks(std::string_view pattern);
/// The callout of those checks; `data` points to the length of the text the match under way was given.
int checkEnd(pcre2_callout_block* block, void* data);
/// The longest run of ASCII bytes of each text; none when a text has none.
std::vector<std::string> asciiParts(const std::vector<std::string>& texts);
/// The ASCII texts `asciiTexts` in UTF-16, little- or big-endian.
std::vector<std::string> asUtf16(const std::vector<std::string>& asciiTexts, bool bigEndian);
/// `texts` with each byte replaced by its `fold`.
std::vector<std::string> folded(std::vector<std::string> texts, const ByteFold& fold);

} // namespace kelvane::regex_pattern_text
