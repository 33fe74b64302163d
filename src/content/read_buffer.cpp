#include "content/read_buffer.h"

#include <algorithm>
#include <new>

namespace kelvane {

char* ReadBuffer::Reserve(std::size_t size)
{
    if (m_capacity >= size && m_data)
        return m_data.get();
    constexpr std::size_t kPage = 4096;
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + kPage - 1) / kPage * kPage;
    m_data.reset();
    m_capacity = 0;
    auto* data = static_cast<char*>(std::aligned_alloc(kPage, rounded));
    if (data == nullptr)
        throw std::bad_alloc();
    m_data.reset(data);
    m_capacity = rounded;
    return data;
}

} // namespace kelvane
