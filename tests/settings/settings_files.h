#pragma once

#include "working_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "child_process.h"

namespace kelvane::testing {

// Small file helpers shared by the settings tests.

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

/// The names in a folder, sorted (to see that no temporary file was left behind).
inline std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// `size` bytes drawn by a generator seeded with `seed`: from `alphabet`, or any byte value when it is empty.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed, std::string_view alphabet)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        const std::uint32_t draw = random();
        c = alphabet.empty() ? static_cast<char>(draw & 0xFF) : alphabet[draw % alphabet.size()];
    }
    return bytes;
}

/// Checks made in a child process: each failure is written to standard error, and the child's exit status is the
/// number of failures.
class ChildChecks {
public:
    void expect(bool ok, const char* what)
    {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++m_failures;
        }
    }
    int result() const { return m_failures; }

private:
    int m_failures = 0;
};

/// Runs `body` in a child as the unprivileged user 65534 (root could write any file); exit status 99 means that the
/// privileges could not be dropped.
inline ChildResult RunAsNobody(const std::function<int()>& body)
{
    return RunCaptured(
        [&body] {
            if (!DropPrivileges()) {
                std::fprintf(stderr, "could not drop privileges\n");
                return 99;
            }
            return body();
        },
        60);
}

} // namespace kelvane::testing
