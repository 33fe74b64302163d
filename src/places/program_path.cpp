#include "places/program_path.h"

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/split_text.h"

namespace kelvane {

namespace {

/// The folders that find every standard program when PATH is unset, as the C library reports them.
const std::string& defaultSearchPath()
{
    static const std::string path = [] {
        const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size <= 1)
            return std::string("/bin:/usr/bin");
        std::string value(size, '\0');
        ::confstr(_CS_PATH, value.data(), value.size());
        value.resize(size - 1);
        return value;
    }();
    return path;
}

} // namespace

bool IsExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindExecutable(std::string_view name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return IsExecutableFile(path) ? path : std::string();
    }

    const char* value = std::getenv("PATH");
    const std::string_view searchPath = value ? std::string_view(value) : std::string_view(defaultSearchPath());
    // An empty folder of the list stands for the working folder.
    std::string found;
    ForEachPart(searchPath, ':', [&](std::string_view folder) {
        std::string candidate = JoinPath(std::string(folder.empty() ? "." : folder), name);
        if (!IsExecutableFile(candidate))
            return true;
        found = std::move(candidate);
        return false;
    });
    return found;
}

} // namespace kelvane
