#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kelvane {

/// Memory that file blocks are read into, starting on a page boundary. The kernel copies the page cache into a
/// buffer that starts less than 32 bytes into a page (where malloc puts a large block) at a third of the speed it
/// copies into one that starts on the page, so a reader keeps its reads at the start of this buffer (or at
/// kReadAlignment past it).
class ReadBuffer {
public:
    /// Offsets at which a read keeps the copy's full speed; room before one holds bytes carried over.
    static constexpr std::size_t kReadAlignment = 64;

    /// At least `size` bytes, on a page boundary; what the buffer held is lost when it has to grow. Throws
    /// std::bad_alloc when the memory is refused.
    char* Reserve(std::size_t size);
    char* Data() const { return m_data.get(); }

private:
    struct Free {
        void operator()(char* data) const noexcept { std::free(data); }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_capacity = 0;
};

} // namespace kelvane
