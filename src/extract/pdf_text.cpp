#include <climits>
#include <memory>
#include <new>
#include <string>

#include <sys/mman.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "extract/extract_context.h"

namespace kelvane::extract {

namespace {

void quiet(const std::string&, void*) { }

// A read-only private mapping of the file, for poppler, which reads a PDF from memory.
class Mapping {
public:
    Mapping(int fd, std::size_t size)
        : m_size(size)
    {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        m_address = address == MAP_FAILED ? nullptr : address;
    }
    ~Mapping()
    {
        if (m_address)
            ::munmap(m_address, m_size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const char* data() const { return static_cast<const char*>(m_address); }

private:
    void* m_address = nullptr;
    std::size_t m_size;
};

} // namespace

ExtractOutcome extractPdf(const ByteSource& source, ExtractContext& context)
{
    if (source.size > static_cast<std::uint64_t>(INT_MAX))
        return { ExtractStatus::Limit, "a PDF over 2 GB" };
    if (source.size == 0)
        return { ExtractStatus::Damaged, "empty" };
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<Mapping> mapping;
    const char* data = source.memory.data();
    if (source.fd >= 0) {
        mapping = std::make_unique<Mapping>(source.fd, static_cast<std::size_t>(source.size));
        data = mapping->data();
        if (!data)
            return { ExtractStatus::Limit, "cannot be mapped into memory", true };
    }
    try {
        std::unique_ptr<poppler::document> document(
            poppler::document::load_from_raw_data(data, static_cast<int>(source.size)));
        if (!document)
            return { ExtractStatus::Damaged, "not a readable PDF" };
        if (document->is_locked())
            return { ExtractStatus::Encrypted, "encrypted" };
        const int pages = document->pages();
        for (int index = 0; index < pages && !context.stopped(); ++index) {
            std::unique_ptr<poppler::page> page(document->create_page(index));
            if (!page)
                continue;
            const poppler::byte_array text = page->text().to_utf8();
            if (!context.write(std::string_view(text.data(), text.size())) || !context.write("\n"))
                break;
        }
    } catch (const std::bad_alloc&) {
        return { ExtractStatus::Limit, "out of memory", true };
    }
    return {};
}

} // namespace kelvane::extract
