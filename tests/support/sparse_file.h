#pragma once

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvane::testing {

/// Makes `path` a sparse file of `size` bytes, all of them a hole. False when the file system cannot hold a file
/// that large (the test skips); a file that cannot be created at all also fails the test.
inline bool MakeSparseFile(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path;
        return false;
    }
    const bool sparse = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sparse;
}

} // namespace kelvane::testing
