// Linked into every test program: whatever runs them (ctest, or a test binary started by hand), the searches they
// make keep their listing index in a temporary folder of the program's own, never in the cache of the user.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class IsolatedCache {
public:
    IsolatedCache()
        : m_owner(::getpid())
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvane-test-cache-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_folder = pattern;
        ::setenv("XDG_CACHE_HOME", m_folder.c_str(), 1);
    }
    ~IsolatedCache()
    {
        // Children forked by the tests exit through here too: only the program that made the folder removes it.
        if (::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    IsolatedCache(const IsolatedCache&) = delete;
    IsolatedCache& operator=(const IsolatedCache&) = delete;

private:
    pid_t m_owner;
    std::string m_folder;
};

const IsolatedCache g_cache;

} // namespace
