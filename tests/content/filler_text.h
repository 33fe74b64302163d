#pragma once

// What the tests of the text search in one file share: the size of a read block and the filler text around the
// words they look for.

#include "content/text_in_file.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "encoded_text.h"

namespace kelvane::text_in_file_test {

constexpr std::size_t kBlock = kTextBlockSize;

/// Filler text without any letter of the sample words: lower-case ASCII letters, digits and blanks.
inline std::string filler(std::size_t count)
{
    static const std::string_view pattern = "the quick brown fox 0123456789 jumps over the lazy dog ";
    std::string text;
    text.reserve(count);
    while (text.size() < count)
        text.append(pattern.substr(0, std::min(pattern.size(), count - text.size())));
    return text;
}

} // namespace kelvane::text_in_file_test
