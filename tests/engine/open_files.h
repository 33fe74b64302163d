#pragma once

#include <algorithm>
#include <cstddef>

#include <dirent.h>

#include "engine/kv_file_searcher.h"

namespace kelvane::testing {

/// How many files this process has open now.
inline std::size_t OpenFiles()
{
    std::size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder))
            count += entry->d_name[0] != '.';
        ::closedir(folder);
        --count; // the listing's own
    }
    return count;
}

/// Notes the most files open whenever the walk announces a folder.
class OpenFilesSearcher : public TKvFileSearcher {
public:
    std::size_t mostOpen = 0;

protected:
    void FolderEnter() override
    {
        mostOpen = std::max(mostOpen, OpenFiles());
        TKvFileSearcher::FolderEnter();
    }
};

} // namespace kelvane::testing
