#include "index/listing_index.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

namespace {

constexpr char kMagic[8] = { 'K', 'V', 'L', 'S', 'T', 'I', 'D', 'X' };
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 72;
constexpr std::size_t kTableRowBytes = 24;
// Path, device, inode, two times, flags, count.
constexpr std::size_t kRecordFixedBytes = 8 + 8 + 8 + 8 + 4 + 4;
constexpr std::uint32_t kFlagSettled = 1;
// Where the header's own checksum lies.
constexpr std::size_t kChecksumAt = 64;
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPath = 1u << 20;

void put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void set32(std::string& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void set64(std::string& out, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void putVarint(std::string& out, std::size_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::uint32_t get32(const unsigned char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

std::uint64_t get64(const unsigned char* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// Reads a varint of at most two bytes' worth of meaning (names are short); false when it runs past `end` or is
// longer.
bool getVarint(const unsigned char*& at, const unsigned char* end, std::size_t& value)
{
    value = 0;
    for (int shift = 0; shift < 21; shift += 7) {
        if (at == end)
            return false;
        const unsigned char byte = *at++;
        value |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v * 0x9E3779B97F4A7C15ULL;
    h = (h << 31) | (h >> 33);
    return h * 0xBF58476D1CE4E5B9ULL;
}

} // namespace

std::uint64_t IndexChecksum(const void* data, std::size_t size, std::uint64_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t h = seed ^ (size * 0x94D049BB133111EBULL);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes + i, 8);
        h = mix(h, v);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < size; ++k)
        tail |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
    h = mix(h, tail);
    h ^= h >> 29;
    return h * 0x94D049BB133111EBULL ^ (h >> 32);
}

TListingIndexBuilder::TListingIndexBuilder(std::string root, std::int64_t recordedAtNs)
    : m_root(std::move(root))
    , m_recordedAt(recordedAtNs)
{
}

void TListingIndexBuilder::BeginFolder(std::string_view path, const TIndexedFolderStamp& stamp)
{
    if (m_open)
        AbandonFolder();
    m_open = true;
    m_folderStart = m_records.size();
    m_records.append(path);
    put64(m_records, stamp.Device);
    put64(m_records, stamp.Inode);
    put64(m_records, static_cast<std::uint64_t>(stamp.ModifiedNs));
    put64(m_records, static_cast<std::uint64_t>(stamp.ChangedNs));
    put32(m_records, stamp.Settled ? kFlagSettled : 0);
    m_countAt = m_records.size();
    put32(m_records, 0);
    m_folderEntries = 0;
    m_previous.clear();
    m_table.push_back({ m_folderStart, 0, static_cast<std::uint32_t>(path.size()), 0 });
}

void TListingIndexBuilder::AddEntry(std::string_view name, unsigned char type)
{
    const std::size_t limit = std::min(name.size(), m_previous.size());
    std::size_t shared = 0;
    while (shared < limit && name[shared] == m_previous[shared])
        ++shared;
    putVarint(m_records, shared);
    putVarint(m_records, name.size() - shared);
    m_records.append(name.substr(shared));
    m_records.push_back(static_cast<char>(type));
    m_previous.assign(name);
    ++m_folderEntries;
}

void TListingIndexBuilder::EndFolder()
{
    if (!m_open)
        return;
    m_open = false;
    set32(m_records, m_countAt, m_folderEntries);
    TableRow& row = m_table.back();
    row.size = static_cast<std::uint32_t>(m_records.size() - m_folderStart);
    row.checksum = IndexChecksum(m_records.data() + m_folderStart, row.size);
    m_lastChecksum = row.checksum;
    std::string path = m_records.substr(m_folderStart, row.pathLength);
    const auto [at, inserted] = m_paths.try_emplace(std::move(path), m_table.size() - 1);
    if (!inserted) {
        // A later record of the same folder stands for it.
        m_table[at->second] = row;
        m_table.pop_back();
    }
    m_entries += m_folderEntries;
}

std::string_view TListingIndexBuilder::LastRecord() const
{
    if (m_open || m_table.empty() || m_folderStart > m_records.size())
        return {};
    return std::string_view(m_records).substr(m_folderStart);
}

void TListingIndexBuilder::AddRawFolder(std::string_view path, const TIndexedFolderStamp& stamp, std::string_view body)
{
    BeginFolder(path, stamp);
    m_records.resize(m_countAt);
    m_records.append(body);
    m_open = false;
    TableRow& row = m_table.back();
    row.size = static_cast<std::uint32_t>(m_records.size() - m_folderStart);
    row.checksum = IndexChecksum(m_records.data() + m_folderStart, row.size);
    m_lastChecksum = row.checksum;
    if (!m_paths.try_emplace(std::string(path), m_table.size() - 1).second) {
        m_records.resize(m_folderStart);
        m_table.pop_back();
    }
}

void TListingIndexBuilder::AbandonFolder()
{
    if (!m_open)
        return;
    m_open = false;
    m_records.resize(m_folderStart);
    m_table.pop_back();
}

std::string TListingIndexBuilder::Finish() const
{
    std::string out = FinishHead();
    out.append(m_records);
    return out;
}

std::string TListingIndexBuilder::FinishHead() const
{
    const std::size_t tableAt = kHeaderBytes + m_root.size();
    const std::size_t recordsAt = tableAt + m_table.size() * kTableRowBytes;
    std::string out;
    out.reserve(recordsAt);
    out.append(kMagic, sizeof kMagic);
    put32(out, kVersion);
    put32(out, static_cast<std::uint32_t>(kHeaderBytes));
    put64(out, recordsAt + m_records.size());
    put32(out, static_cast<std::uint32_t>(m_root.size()));
    put32(out, static_cast<std::uint32_t>(m_table.size()));
    std::uint64_t entries = 0;
    for (const TableRow& row : m_table)
        entries += get32(reinterpret_cast<const unsigned char*>(m_records.data()) + row.offset + row.pathLength
            + kRecordFixedBytes - 4);
    put64(out, entries);
    put64(out, tableAt);
    put64(out, static_cast<std::uint64_t>(m_recordedAt));
    put64(out, 0); // reserved
    put64(out, 0); // checksum, below
    out.append(m_root);
    for (const TableRow& row : m_table) {
        put64(out, row.offset + recordsAt);
        put32(out, row.size);
        put32(out, row.pathLength);
        put64(out, row.checksum);
    }
    set64(out, kChecksumAt, IndexChecksum(out.data(), out.size()));
    return out;
}

bool TListingIndexView::Open(const void* data, std::size_t size)
{
    m_data = nullptr;
    m_table.clear();
    m_folders.clear();
    m_root.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size < kHeaderBytes || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || get32(bytes + 8) != kVersion
        || get32(bytes + 12) != kHeaderBytes || get64(bytes + 16) != size)
        return false;
    const std::uint64_t rootLength = get32(bytes + 24);
    const std::uint64_t folderCount = get32(bytes + 28);
    const std::uint64_t tableAt = get64(bytes + 40);
    if (tableAt != kHeaderBytes + rootLength || rootLength == 0 || rootLength > kMaxPath)
        return false;
    if (folderCount > (size - kHeaderBytes) / kTableRowBytes)
        return false;
    const std::uint64_t recordsAt = tableAt + folderCount * kTableRowBytes;
    if (recordsAt > size)
        return false;
    // The checksum covers the header (with its own field taken as zero), the root and the table.
    std::string covered(reinterpret_cast<const char*>(bytes), recordsAt);
    std::memset(covered.data() + kChecksumAt, 0, 8);
    if (IndexChecksum(covered.data(), covered.size()) != get64(bytes + kChecksumAt))
        return false;
    std::string root(reinterpret_cast<const char*>(bytes) + kHeaderBytes, rootLength);
    if (root.front() != '/' || root.back() != '/' || root.find('\0') != std::string::npos)
        return false;
    std::vector<Folder> table;
    table.reserve(folderCount);
    std::unordered_map<std::string_view, std::size_t> folders;
    folders.reserve(folderCount);
    for (std::uint64_t i = 0; i < folderCount; ++i) {
        const unsigned char* row = bytes + tableAt + i * kTableRowBytes;
        Folder folder { get64(row), get32(row + 8), get32(row + 12), get64(row + 16) };
        if (folder.offset < recordsAt || folder.offset > size || folder.size > size - folder.offset
            || folder.size < std::uint64_t { folder.pathLength } + kRecordFixedBytes)
            return false;
        const std::string_view path(reinterpret_cast<const char*>(bytes) + folder.offset, folder.pathLength);
        if (!folders.try_emplace(path, table.size()).second)
            return false;
        table.push_back(folder);
    }
    m_data = bytes;
    m_size = size;
    m_root = std::move(root);
    m_entryCount = get64(bytes + 32);
    m_recordedAt = static_cast<std::int64_t>(get64(bytes + 48));
    m_table = std::move(table);
    m_folders = std::move(folders);
    return true;
}

std::uint64_t TListingIndexView::RecordChecksum(std::string_view path) const
{
    const auto found = m_folders.find(path);
    return found == m_folders.end() ? 0 : m_table[found->second].checksum;
}

bool TListingIndexView::HoldsRecord(std::string_view path, std::string_view record, std::uint64_t checksum) const
{
    const auto found = m_folders.find(path);
    if (found == m_folders.end() || record.empty())
        return false;
    const Folder& folder = m_table[found->second];
    if (folder.checksum != checksum || folder.size != record.size())
        return false;
    const unsigned char* kept = m_data + folder.offset;
    return IndexChecksum(kept, folder.size) == folder.checksum && std::memcmp(kept, record.data(), record.size()) == 0;
}

bool TListingIndexView::Read(
    std::string_view path, TIndexedFolderStamp& stamp, std::vector<TIndexedEntry>& entries, std::string& names) const
{
    entries.clear();
    names.clear();
    TIndexedEntryReader reader;
    if (!reader.Open(*this, path, stamp))
        return false;
    // The names first, one after the other; the views into them once they no longer move.
    names.reserve(reader.Count() * 16);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<unsigned char> types;
    spans.reserve(reader.Count());
    types.reserve(reader.Count());
    TIndexedEntry entry;
    std::size_t shared = 0;
    while (reader.Next(entry, shared)) {
        spans.emplace_back(names.size(), entry.Name.size());
        types.push_back(entry.Type);
        names.append(entry.Name);
        // Each name NUL-terminated in place, for the system calls.
        names.push_back('\0');
    }
    if (reader.Failed()) {
        names.clear();
        return false;
    }
    entries.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i)
        entries.push_back({ std::string_view(names).substr(spans[i].first, spans[i].second), types[i] });
    return true;
}

bool TListingIndexView::PeekStamp(std::string_view path, TIndexedFolderStamp& stamp) const
{
    const auto found = m_folders.find(path);
    if (found == m_folders.end())
        return false;
    const Folder& folder = m_table[found->second];
    // Open has checked that the record's fixed part lies within the image.
    const unsigned char* at = m_data + folder.offset + folder.pathLength;
    stamp.Device = get64(at);
    stamp.Inode = get64(at + 8);
    stamp.ModifiedNs = static_cast<std::int64_t>(get64(at + 16));
    stamp.ChangedNs = static_cast<std::int64_t>(get64(at + 24));
    stamp.Settled = (get32(at + 32) & kFlagSettled) != 0;
    return true;
}

bool TIndexedEntryReader::Open(const TListingIndexView& view, std::string_view path, TIndexedFolderStamp& stamp)
{
    m_at = m_end = nullptr;
    m_own = nullptr;
    m_count = m_left = 0;
    m_ownLength = m_shared = m_length = m_valid = 0;
    m_failed = false;
    const auto found = view.m_folders.find(path);
    if (found == view.m_folders.end())
        return false;
    const TListingIndexView::Folder& folder = view.m_table[found->second];
    const unsigned char* record = view.m_data + folder.offset;
    if (IndexChecksum(record, folder.size) != folder.checksum)
        return false;
    view.PeekStamp(path, stamp);
    const unsigned char* at = record + folder.pathLength;
    const unsigned char* end = record + folder.size;
    const std::uint32_t count = get32(at + 36);
    at += kRecordFixedBytes;
    // Every entry takes three bytes at least.
    if (count > static_cast<std::size_t>(end - at) / 3)
        return false;
    m_at = at;
    m_end = end;
    m_count = m_left = count;
    return true;
}

bool TIndexedEntryReader::Step(unsigned char& type, std::size_t& shared)
{
    if (m_failed || m_at == nullptr)
        return false;
    if (m_left == 0) {
        // Bytes left over after the last entry: not a record this version wrote.
        m_failed = m_at != m_end;
        m_at = nullptr;
        return false;
    }
    std::size_t own = 0;
    const unsigned char* at = m_at;
    // Names are short: both counts are one byte each nearly always.
    if (m_end - at >= 2 && at[0] < 0x80 && at[1] < 0x80) {
        shared = at[0];
        own = at[1];
        at += 2;
    } else if (!getVarint(at, m_end, shared) || !getVarint(at, m_end, own)) {
        m_failed = true;
        return false;
    }
    if (shared > m_length || own > static_cast<std::size_t>(m_end - at) || shared + own > kMaxName
        || static_cast<std::size_t>(m_end - at) - own < 1 || shared + own == 0) {
        m_failed = true;
        return false;
    }
    m_own = at;
    m_ownLength = own;
    m_shared = shared;
    m_length = shared + own;
    m_valid = std::min(m_valid, shared);
    at += own;
    type = *at++;
    m_at = at;
    --m_left;
    return true;
}

bool TIndexedEntryReader::Name(std::string_view& name)
{
    if (m_failed || m_own == nullptr || m_valid < m_shared) {
        m_failed = true;
        return false;
    }
    // The shared part was checked with the name it came from; only the bytes of its own are looked at.
    bool clean = true;
    char* out = m_name + m_shared;
    for (std::size_t k = 0; k < m_ownLength; ++k) {
        const auto c = static_cast<char>(m_own[k]);
        clean &= c != '/' && c != '\0';
        out[k] = c;
    }
    if (!clean || (m_name[0] == '.' && (m_length == 1 || (m_length == 2 && m_name[1] == '.')))) {
        m_failed = true;
        return false;
    }
    m_valid = m_length;
    name = std::string_view(m_name, m_length);
    return true;
}

bool TIndexedEntryReader::Next(TIndexedEntry& entry, std::size_t& shared)
{
    return Step(entry.Type, shared) && Name(entry.Name);
}

std::vector<std::string_view> TListingIndexView::Paths() const
{
    std::vector<std::string_view> paths;
    paths.reserve(m_table.size());
    for (const Folder& folder : m_table)
        paths.emplace_back(reinterpret_cast<const char*>(m_data) + folder.offset, folder.pathLength);
    return paths;
}

bool TListingIndexView::RowOf(std::string_view path, std::size_t& row) const
{
    const auto found = m_folders.find(path);
    if (found == m_folders.end())
        return false;
    row = found->second;
    return true;
}

bool TListingIndexView::CopyTo(std::string_view path, TListingIndexBuilder& builder) const
{
    TIndexedFolderStamp stamp;
    std::vector<TIndexedEntry> entries;
    std::string names;
    if (!Read(path, stamp, entries, names))
        return false;
    builder.BeginFolder(path, stamp);
    for (const TIndexedEntry& entry : entries)
        builder.AddEntry(entry.Name, entry.Type);
    builder.EndFolder();
    return true;
}

} // namespace kelvane
