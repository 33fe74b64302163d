#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kelvane::testing {

/// Sets environment variables for the life of the object and puts the old values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const std::string& value)
    {
        save(name);
        ::setenv(name, value.c_str(), 1);
    }

    void unset(const char* name)
    {
        save(name);
        ::unsetenv(name);
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void save(const char* name)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

/// The search path with the folder of `program` put first, for a child that finds its helper programs on PATH.
inline std::string PathWithFolderOf(std::string program)
{
    program.erase(program.rfind('/'));
    const char* path = std::getenv("PATH");
    return program + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

} // namespace kelvane::testing
