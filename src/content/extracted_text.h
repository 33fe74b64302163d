#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "content/text_hit.h"

namespace kelvane {

class TTextInFileFinder;
struct ExtractResult;

/// The first hit in `text`, text the extraction helper gave (UTF-8, so the encoding detection of plain files is
/// skipped), searched in blocks as a file is, each overlapping the next by `textLength` - 1 bytes (`textLength`:
/// the length in bytes of the text the finder was made with). No preview when there is no hit.
TextHit FindInExtractedText(TTextInFileFinder& finder, std::size_t textLength, std::string_view text);

/// A part of an extracted file that holds the text: the file's own text (member "") or an archive member's.
struct ExtractedHit {
    std::string member;
    TextHit hit;
};

/// Every part of `result` that holds the text, in the order the helper gave them. A part that could not be read
/// to its end is searched in what was read of it.
std::vector<ExtractedHit> FindInExtracted(
    TTextInFileFinder& finder, std::size_t textLength, const ExtractResult& result);

} // namespace kelvane
