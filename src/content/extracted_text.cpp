#include "content/extracted_text.h"

#include "content/extract_client.h"
#include "content/text_in_file.h"

namespace kelvane {

TextHit FindInExtractedText(TTextInFileFinder& finder, std::size_t textLength, std::string_view text)
{
    if (text.empty() || textLength == 0 || textLength > kTextBlockSize)
        return {};
    const std::size_t step = kTextBlockSize - textLength + 1;
    // Set before the first block, so the block loop takes the text as UTF-8 and never guesses its encoding.
    std::string detected = "utf8";
    for (std::size_t offset = 0; offset < text.size(); offset += step) {
        const std::string_view block = text.substr(offset, kTextBlockSize);
        const bool continues = offset + block.size() < text.size();
        bool stop = false;
        TextHit hit = finder.SearchBlock(block, continues, detected, stop);
        if (hit.Found() || stop || !continues)
            return hit;
    }
    return {};
}

std::vector<ExtractedHit> FindInExtracted(
    TTextInFileFinder& finder, std::size_t textLength, const ExtractResult& result)
{
    std::vector<ExtractedHit> hits;
    for (const auto& part : result.parts) {
        TextHit hit = FindInExtractedText(finder, textLength, part.text);
        if (hit.Found())
            hits.push_back({ part.member, std::move(hit) });
    }
    return hits;
}

} // namespace kelvane
