#include "content/text_in_file.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "content/extract_cache.h"
#include "content/extract_client.h"
#include "content/query_scan.h"
#include "content/whole_text_matcher.h"

// Documents and archives: the text the extraction helper gives is UTF-8 and goes through the same matcher as a
// file's decoded text, without the encoding detection.
namespace kelvane {

bool IsExtractableFile(std::string_view head, bool testHooks)
{
    const auto startsWith = [&](std::string_view magic) { return head.starts_with(magic); };
    using namespace std::string_view_literals;
    if (startsWith("%PDF-"sv) || startsWith("{\\rtf"sv) || startsWith("PK\x03\x04"sv) || startsWith("PK\x05\x06"sv)
        || startsWith("7z\xBC\xAF\x27\x1C"sv) || startsWith("\x1F\x8B"sv) || startsWith("BZh"sv)
        || startsWith("\xFD\x37zXZ\x00"sv) || startsWith("\x28\xB5\x2F\xFD"sv))
        return true;
    // A tar archive says so at a fixed place of its first header.
    if (head.size() >= 262 && head.substr(257, 5) == "ustar"sv)
        return true;
    return testHooks && startsWith("KELVANE-TEST-"sv);
}

TextHit TTextInFileFinder::FindInUtf8Text(std::string_view text)
{
    if (m_text.empty() && !m_scan && !m_regex)
        return {};
    if (m_scan || m_regex) {
        if (m_scan)
            m_scan->Begin();
        m_wholeText.clear();
        m_decodedMatched = false;
        beginSegments();
        // Pieces no longer than a part the regular expression takes at a time, as a file's blocks are.
        const std::size_t pieceSize = std::min(kTextBlockSize, m_segmentBytes);
        std::size_t offset = 0;
        do {
            const std::string_view piece = text.substr(offset, pieceSize);
            offset += piece.size();
            if (feedDecoded(piece, offset >= text.size()))
                break;
        } while (offset < text.size());
        return decodedResult();
    }
    const std::size_t textLength = m_text.size();
    if (text.empty() || textLength > kTextBlockSize)
        return {};
    // Blocks as a file's, overlapping by the text's length less one byte; "utf8" before the first block, so that
    // its encoding is never guessed.
    const TTextBlockLayout layout = TextBlockLayout(textLength);
    std::string detected = "utf8";
    for (std::size_t offset = 0; offset < text.size(); offset += layout.Step) {
        const std::string_view block = text.substr(offset, layout.Size);
        const bool continues = offset + block.size() < text.size();
        bool stop = false;
        TextHit hit = SearchBlock(block, continues, detected, stop);
        if (hit.Found() || stop || !continues)
            return hit;
    }
    return {};
}

ExtractResult TTextInFileFinder::extractOrRecall(int fd)
{
    ExtractCache* cache = m_options.TextCache.get();
    struct stat st { };
    if (cache == nullptr || ::fstat(fd, &st) != 0)
        return m_extract->extract(fd);
    const ExtractCacheKey key = ExtractCacheKeyOf(st);
    std::optional<ExtractResult> kept = cache->Lookup(key);
    // A file cut at another output limit than this search's may give more (or less) text now.
    if (kept && kept->outputLimit == (kept->status == ExtractStatus::Limit ? m_options.Documents->outputBytes : 0))
        return std::move(*kept);
    ExtractResult result = m_extract->extract(fd);
    // What the file itself makes of it is kept, a file found damaged, encrypted or over a limit of its size,
    // members or expansion as well as a text, so that the next search reports it without the helper; a helper that
    // timed out, crashed or ran short of memory may do better next time.
    if (!result.momentary)
        cache->Store(key, result);
    return result;
}

TextHit TTextInFileFinder::findExtracted(int fd)
{
    TextHit found;
    try {
        if (!m_extract)
            m_extract = std::make_unique<ExtractClient>(*m_options.Documents);
        const ExtractResult result = extractOrRecall(fd);
        bool cutShort = false;
        for (const ExtractedPart& part : result.parts) {
            TextHit hit = FindInUtf8Text(part.text);
            cutShort = cutShort || hit.CutShort;
            if (!hit.Found())
                continue;
            found.Members.push_back({ part.member, std::move(hit.Preview), hit.HitStart, hit.HitLength });
            if (found.Members.size() == 1)
                found.Hits = std::move(hit.Hits);
        }
        if (!found.Members.empty()) {
            found.Preview = found.Members.front().Preview;
            found.HitStart = found.Members.front().HitStart;
            found.HitLength = found.Members.front().HitLength;
        } else {
            found.CutShort = cutShort;
        }
        found.Unreadable = result.message();
    } catch (...) {
        // Out of memory and the like: the file counts as not read, and the walk goes on.
        found = {};
        found.Unreadable = "could not be read: out of memory";
    }
    m_lastCutShort = found.CutShort;
    return found;
}

} // namespace kelvane
