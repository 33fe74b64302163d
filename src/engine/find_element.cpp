#include "engine/find_element.h"

#include <algorithm>
#include <cstring>

#include "engine/result_row.h"

namespace kelvane {

namespace {
constexpr std::size_t kChunkSize = 64 * 1024;
}

void TKvFindElement::SetEntry(std::string_view folder, std::string_view fileName, bool isDir)
{
    m_folder = folder.data();
    m_folderLength = static_cast<std::uint32_t>(folder.size());
    m_name = fileName.data();
    // Linux names are at most 255 bytes; longer texts are cut rather than wrapped.
    m_nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(fileName.size(), 0xFFFF));
    m_extStart = m_nameLength;
    IsDir = isDir;
    if (!isDir) {
        const std::string_view name(m_name, m_nameLength);
        // "archive.tar.gz" has its last dot at 11: Name is "archive.tar", Ext ".gz". Without a
        // dot, Ext stays empty.
        const auto dot = name.rfind('.');
        if (dot != std::string_view::npos)
            m_extStart = static_cast<std::uint16_t>(dot);
    }
}

std::string TKvFindElement::FullPath() const
{
    std::string path;
    path.reserve(m_folderLength + m_nameLength);
    path.append(Folder());
    path.append(FileName());
    return path;
}

std::string TKvFindElement::AttrText() const
{
    return StatusUnknown ? std::string() : AttrLetters(m_attr);
}

void TKvFindElement::SetPreview(std::string text, std::uint32_t hitStart, std::uint32_t hitLength)
{
    Extras& more = extras();
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    more.hitStart = std::min(hitStart, size);
    more.hitLength = std::min(hitLength, size - more.hitStart);
    more.preview = std::move(text);
}

void TKvFindElement::SetPreviewHits(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits)
{
    Extras& more = extras();
    if (hits.empty()) {
        more.hits.reset();
        return;
    }
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(more.preview.size(), UINT32_MAX));
    more.hits = std::make_unique<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
    for (const auto& [start, length] : hits) {
        const std::uint32_t first = std::min(start, size);
        more.hits->emplace_back(first, std::min(length, size - first));
    }
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>>& TKvFindElement::PreviewHits() const
{
    static const std::vector<std::pair<std::uint32_t, std::uint32_t>> none;
    return m_extras && m_extras->hits ? *m_extras->hits : none;
}

TKvFindElement::Extras& TKvFindElement::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

const char* TResultList::storeText(std::string_view text)
{
    if (text.empty())
        return "";
    if (text.size() > m_chunkLeft) {
        const std::size_t size = std::max(kChunkSize, text.size());
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_chunkSizes.push_back(size);
        m_chunkPos = m_chunks.back().get();
        m_chunkLeft = size;
    }
    char* stored = m_chunkPos;
    std::memcpy(stored, text.data(), text.size());
    m_chunkPos += text.size();
    m_chunkLeft -= text.size();
    return stored;
}

TKvFindElement& TResultList::Append(TKvFindElement&& record)
{
    const std::string_view folder = record.Folder();
    if (folder != m_lastFolder)
        m_lastFolder = std::string_view(storeText(folder), folder.size());
    record.m_folder = m_lastFolder.data();
    record.m_name = storeText(record.FileName());
    TKvFindElement& stored = newRecord();
    stored = std::move(record);
    m_items.push_back(&stored);
    return stored;
}

TKvFindElement& TResultList::newRecord()
{
    if (m_blockUsed == kBlockRecords) {
        m_blocks.push_back(std::make_unique<TKvFindElement[]>(kBlockRecords));
        m_blockUsed = 0;
    }
    return m_blocks.back()[m_blockUsed++];
}

void TResultList::MoveEntry(TKvFindElement& record, std::string_view folder, std::string_view fileName)
{
    // A folder that stays is not stored again.
    const char* storedFolder = folder == record.Folder() ? record.m_folder : storeText(folder);
    const char* storedName = storeText(fileName);
    record.SetEntry(
        std::string_view(storedFolder, folder.size()), std::string_view(storedName, fileName.size()), record.IsDir);
}

void TResultList::MoveArchive(TKvFindElement& record, std::string_view archivePath)
{
    const std::string_view inside = record.Folder().substr(record.ArchivePath().size());
    std::string folder;
    folder.reserve(archivePath.size() + inside.size());
    folder.append(archivePath).append(inside);
    const char* storedFolder = storeText(folder);
    record.SetEntry(std::string_view(storedFolder, folder.size()), record.FileName(), record.IsDir);
    record.SetArchiveLength(static_cast<std::uint32_t>(archivePath.size()));
}

void TResultList::RemoveAt(std::size_t index)
{
    if (index < m_items.size())
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}

void TResultList::RenameAt(std::size_t index, std::string_view fileName)
{
    if (index >= m_items.size())
        return;
    TKvFindElement& record = *m_items[index];
    record.SetEntry(record.Folder(), std::string_view(storeText(fileName), fileName.size()), record.IsDir);
}

void TResultList::Clear()
{
    m_items.clear();
    if (m_blocks.empty()) {
        m_blockUsed = kBlockRecords;
    } else {
        // The first block stays, its records emptied (their side blocks released); the others go.
        const std::size_t usedInFirst = m_blocks.size() == 1 ? m_blockUsed : kBlockRecords;
        m_blocks.resize(1);
        for (std::size_t i = 0; i < usedInFirst; ++i)
            m_blocks.front()[i].Reset();
        m_blockUsed = 0;
    }
    // So does the first chunk of text when it is of the usual size (a longer text than that had one of its own).
    if (!m_chunks.empty() && m_chunkSizes.front() == kChunkSize) {
        m_chunks.resize(1);
        m_chunkSizes.resize(1);
        m_chunkPos = m_chunks.front().get();
        m_chunkLeft = kChunkSize;
    } else {
        m_chunks.clear();
        m_chunkSizes.clear();
        m_chunkPos = nullptr;
        m_chunkLeft = 0;
    }
    m_lastFolder = {};
}

} // namespace kelvane
