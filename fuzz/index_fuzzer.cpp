// The listing index's reader, from any bytes: it refuses what is not a whole image, and what it accepts reads back
// as names a listing could give (no "/", no NUL, never "." or ".."); every folder it reads, written again into a new
// image, reads back the same from that image.
// Input: an image as it is, or, after a first byte 'R', the entries of one folder's record (its entry count
// first) wrapped in an image whose checksums are right, so that the reader of the entries meets any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/listing_index.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "listing index: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvane;
    // A copy of exactly `size` bytes, so that reading one byte past the end is caught by the sanitizers.
    std::vector<std::uint8_t> copy(data, data + size);
    if (size > 0 && data[0] == 'R') {
        TListingIndexBuilder wrapper("/fuzz/", 1);
        wrapper.AddRawFolder("f", { 1, 2, 3, 4, true }, { reinterpret_cast<const char*>(data) + 1, size - 1 });
        const std::string image = wrapper.Finish();
        copy.assign(image.begin(), image.end());
    }
    TListingIndexView view;
    if (!view.Open(copy.data(), copy.size()))
        return 0;
    if (view.Root().empty() || view.Root().front() != '/' || view.Root().back() != '/')
        fail("a root that is no absolute folder path");
    TListingIndexBuilder builder(view.Root(), view.RecordedAtNs());
    struct Read {
        std::string path;
        TIndexedFolderStamp stamp;
        std::vector<std::pair<std::string, unsigned char>> entries;
    };
    std::vector<Read> reads;
    for (const std::string_view path : view.Paths()) {
        Read read { std::string(path), {}, {} };
        std::vector<TIndexedEntry> entries;
        std::string names;
        if (!view.Read(path, read.stamp, entries, names))
            continue;
        builder.BeginFolder(path, read.stamp);
        for (const TIndexedEntry& entry : entries) {
            if (entry.Name.empty() || entry.Name == "." || entry.Name == ".."
                || entry.Name.find('/') != std::string_view::npos || entry.Name.find('\0') != std::string_view::npos)
                fail("a name no listing gives");
            builder.AddEntry(entry.Name, entry.Type);
            read.entries.emplace_back(entry.Name, entry.Type);
        }
        builder.EndFolder();
        // Read again leaving names out, as a filter does that rules a name out by its first bytes: every name made
        // is the one read in full, and leaving out only names that share those bytes never fails the record.
        const std::size_t ruling = 1 + reads.size() % 8;
        TIndexedEntryReader reader;
        TIndexedFolderStamp stamp;
        if (!reader.Open(view, path, stamp))
            fail("a folder read in full cannot be read entry by entry");
        std::size_t index = 0;
        std::size_t lastMade = 0;
        unsigned char type = 0;
        std::size_t shared = 0;
        while (reader.Step(type, shared)) {
            if (index >= entries.size() || type != entries[index].Type)
                fail("an entry read one by one differs");
            const std::size_t needed = std::min(ruling, lastMade);
            if (needed == 0 || shared < needed) {
                std::string_view name;
                if (!reader.Name(name))
                    fail("a name that shares no more than the last one made cannot be made");
                if (name != entries[index].Name)
                    fail("a name made after others were left out differs");
                lastMade = name.size();
            }
            ++index;
        }
        if (reader.Failed() || index != entries.size())
            fail("a folder read in full fails entry by entry");
        reads.push_back(std::move(read));
    }
    const std::string again = builder.Finish();
    TListingIndexView second;
    if (!second.Open(again.data(), again.size()))
        fail("an image written from what was read is refused");
    if (second.FolderCount() != reads.size())
        fail("folders lost in the copy");
    for (const Read& read : reads) {
        TIndexedFolderStamp stamp;
        std::vector<TIndexedEntry> entries;
        std::string names;
        if (!second.Read(read.path, stamp, entries, names) || entries.size() != read.entries.size()
            || stamp.Device != read.stamp.Device || stamp.Inode != read.stamp.Inode
            || stamp.ModifiedNs != read.stamp.ModifiedNs || stamp.ChangedNs != read.stamp.ChangedNs
            || stamp.Settled != read.stamp.Settled)
            fail("a folder reads back otherwise");
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Name != read.entries[i].first || entries[i].Type != read.entries[i].second)
                fail("an entry reads back otherwise");
    }
    return 0;
}
