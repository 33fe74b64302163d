// Runs a fuzzing harness without libFuzzer: over the files of the folders (or the files) named on the command
// line (the seeds and the inputs kept from past findings), then, with --mutations N, over N inputs made from them
// by random changes (bytes flipped, inserted, erased, repeated, spliced from another input), so that every test
// run fuzzes each harness a little. The changes follow a seed (--seed S, or the environment's KELVANE_FUZZ_SEED),
// so that a run can be repeated; when a harness fails, the input it failed on is written to a file named in the
// message, for `make fuzz` or a test to take up.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run, for the failure handler; written before each run.
std::string g_current;
char g_failurePath[] = "fuzz-failure-XXXXXX";

void saveFailingInput(int signal)
{
    // Only calls that are safe in a signal handler.
    const int fd = ::mkstemp(g_failurePath);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, g_current.data(), g_current.size());
        static_cast<void>(written);
        ::close(fd);
        const char message[] = "\nthe failing input is in ";
        static_cast<void>(::write(2, message, sizeof message - 1));
        static_cast<void>(::write(2, g_failurePath, std::strlen(g_failurePath)));
        static_cast<void>(::write(2, "\n", 1));
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void run(const std::string& input)
{
    g_current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(g_current.data()), g_current.size());
}

std::string mutate(std::string input, const std::vector<std::string>& others, std::mt19937_64& random)
{
    const auto below = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    // Bytes that matter to the harnesses: separators, wildcards, line ends, UTF-8 lead and continuation bytes.
    static constexpr unsigned char kInteresting[] = { 0, ';', '*', '?', '[', ']', '=', '\n', '\r', ' ', 0x7F,
        0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xFF, 'a', 'Z' };
    const std::size_t changes = 1 + below(4);
    for (std::size_t change = 0; change < changes; ++change) {
        switch (below(6)) {
        case 0: // flip a bit
            if (!input.empty())
                input[below(input.size())] ^= static_cast<char>(1u << below(8));
            break;
        case 1: // put in a byte
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                static_cast<char>(random() % 2 ? kInteresting[below(sizeof kInteresting)] : below(256)));
            break;
        case 2: // take out a run
            if (!input.empty()) {
                const std::size_t at = below(input.size());
                input.erase(at, 1 + below(std::min<std::size_t>(8, input.size() - at)));
            }
            break;
        case 3: // repeat a run
            if (!input.empty() && input.size() < 4096) {
                const std::size_t at = below(input.size());
                const std::string run = input.substr(at, 1 + below(16));
                input.insert(below(input.size() + 1), run);
            }
            break;
        case 4: // splice in a piece of another input
            if (!others.empty()) {
                const std::string& other = others[below(others.size())];
                if (!other.empty()) {
                    const std::size_t at = below(other.size());
                    input.insert(below(input.size() + 1), other.substr(at, 1 + below(64)));
                }
            }
            break;
        default: // overwrite a byte
            if (!input.empty())
                input[below(input.size())] = static_cast<char>(kInteresting[below(sizeof kInteresting)]);
            break;
        }
    }
    // Long inputs are slow to run and find little more.
    if (input.size() > 8192)
        input.resize(8192);
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    unsigned long long mutations = 0;
    unsigned long long seed = 1;
    if (const char* fromEnvironment = std::getenv("KELVANE_FUZZ_SEED"))
        seed = std::strtoull(fromEnvironment, nullptr, 10);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--mutations" || argument == "--seed") && i + 1 < argc) {
            (argument == "--seed" ? seed : mutations) = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        const std::filesystem::path path(argument);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    for (const int signal : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal(signal, saveFailingInput);

    std::vector<std::string> seeds;
    for (const std::filesystem::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", input.c_str());
        run(seeds.back());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());

    std::mt19937_64 random(seed);
    std::vector<std::string> pool = seeds;
    for (unsigned long long i = 0; i < mutations; ++i) {
        const std::string input = mutate(pool[random() % pool.size()], pool, random);
        run(input);
        // Changed inputs breed further changes; the pool stays small.
        if (pool.size() < 256)
            pool.push_back(input);
        else
            pool[random() % pool.size()] = input;
    }
    if (mutations > 0)
        std::fprintf(stderr, "%llu changed inputs run (seed %llu)\n", mutations, seed);
    return 0;
}
