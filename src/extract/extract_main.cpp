// kelvane-extract: reads the text of documents and archives for the search, one file at a time, under limits.
// The search starts it with the socket of its requests as descriptor 3; each request carries an open file (the
// search opened it, so no path is ever resolved here) and is answered with the frames of extract_frames.h. A file
// that crashes or hangs this process costs the search only that file: it starts another helper.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/extract_frames.h"
#include "base/fd_passing.h"
#include "extract/extract_document.h"

namespace {

constexpr int kChannel = 3;

void sendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(kChannel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            std::_Exit(1); // the search has gone
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void sendFrame(char kind, std::string_view payload)
{
    sendAll(kelvane::frames::header(kind, static_cast<std::uint32_t>(payload.size())) + std::string(payload));
}

void sendStatus(char kind, kelvane::ExtractStatus status, std::string_view reason, bool momentary = false)
{
    const auto byte
        = static_cast<std::uint8_t>(static_cast<std::uint8_t>(status) | (momentary ? kelvane::frames::kMomentary : 0));
    std::string payload(1, static_cast<char>(byte));
    payload.append(reason.substr(0, 1000));
    sendFrame(kind, payload);
}

// Gathers text into frames of up to 64 KB.
class FrameSink final : public kelvane::extract::TextSink {
public:
    void beginMember(std::string_view name) override
    {
        flush();
        sendFrame(kelvane::frames::kMember, name.substr(0, 4096));
    }
    void text(std::string_view bytes) override
    {
        m_pending.append(bytes);
        if (m_pending.size() >= 64 * 1024)
            flush();
    }
    void memberStatus(kelvane::ExtractStatus status, std::string_view reason) override
    {
        flush();
        sendStatus(kelvane::frames::kMemberStatus, status, reason);
    }
    void memberMomentary() override { m_momentary = true; }
    /// True when a member of this file ended in an outcome of the moment.
    bool momentary() const { return m_momentary; }
    void flush()
    {
        std::string_view rest = m_pending;
        while (!rest.empty()) {
            const auto part = rest.substr(0, kelvane::frames::kMaxFrame);
            sendFrame(kelvane::frames::kText, part);
            rest.remove_prefix(part.size());
        }
        m_pending.clear();
    }

private:
    std::string m_pending;
    bool m_momentary = false;
};

// Waits for the next request; the file descriptor it carries, or -1 when the search closed the channel.
int receiveFile()
{
    for (;;) {
        const kelvane::ReceivedByte request = kelvane::ReceiveByteWithFd(kChannel);
        if (!request.Received)
            return -1;
        if (request.Byte == kelvane::frames::kRequest)
            return request.Fd;
        if (request.Fd >= 0)
            ::close(request.Fd);
        sendStatus(kelvane::frames::kEnd, kelvane::ExtractStatus::Failed, "bad request");
    }
}

// Each file gets the same processor time, counted from what the process has used so far; going over it ends the
// process with SIGXCPU, which the search reports as the limit.
void limitProcessorTime(unsigned seconds)
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    rlimit limit { used + seconds, used + seconds + 2 };
    ::setrlimit(RLIMIT_CPU, &limit);
}

// Test hooks, only with --test-hooks: files that make the helper fail in the ways the search must survive.
void runTestHook(int fd, std::uint64_t memoryBytes)
{
    char head[32] {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::string_view text(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (text.starts_with("KELVANE-TEST-CRASH"))
        std::abort();
    if (text.starts_with("KELVANE-TEST-HANG"))
        for (;;)
            ::pause();
    if (text.starts_with("KELVANE-TEST-ALLOC")) {
        // More than the process may hold: the allocation fails, as a huge document's would.
        std::string big(static_cast<std::size_t>(memoryBytes) * 2, 'x');
        sendFrame(kelvane::frames::kText, std::string_view(big).substr(0, 1));
    }
    if (text.starts_with("KELVANE-TEST-SPIN"))
        for (;;)
            __asm__ __volatile__("" ::: "memory");
}

std::uint64_t number(const char* text) { return std::strtoull(text, nullptr, 10); }

} // namespace

int main(int argc, char** argv)
{
    unsigned cpuSeconds = 10;
    std::uint64_t memoryBytes = 512ull << 20;
    kelvane::extract::ExtractLimits limits;
    bool testHooks = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--cpu-seconds" && hasValue)
            cpuSeconds = static_cast<unsigned>(number(argv[++i]));
        else if (argument == "--memory-bytes" && hasValue)
            memoryBytes = number(argv[++i]);
        else if (argument == "--output-bytes" && hasValue)
            limits.outputBytes = number(argv[++i]);
        else if (argument == "--test-hooks")
            testHooks = true;
        else
            return 2;
    }
    // Gone with the search, unable to gain rights, to write files or to leave a core.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::close_range(kChannel + 1, ~0u, 0);
    ::signal(SIGPIPE, SIG_IGN);
    rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of address space for their shadow memory; their builds go without this one.
    if (memoryBytes > 0) {
        rlimit memory { memoryBytes, memoryBytes };
        ::setrlimit(RLIMIT_AS, &memory);
    }
#endif
    for (;;) {
        const int fd = receiveFile();
        if (fd < 0)
            return 0;
        if (cpuSeconds > 0)
            limitProcessorTime(cpuSeconds);
        FrameSink sink;
        kelvane::extract::ExtractOutcome outcome;
        try {
            if (testHooks)
                runTestHook(fd, memoryBytes);
            outcome = kelvane::extract::extractFile(fd, sink, limits);
        } catch (const std::bad_alloc&) {
            outcome = { kelvane::ExtractStatus::Limit, "out of memory", true };
        } catch (const std::exception& error) {
            outcome = { kelvane::ExtractStatus::Damaged, error.what() };
        }
        ::close(fd);
        sink.flush();
        sendStatus(kelvane::frames::kEnd, outcome.status, outcome.reason, outcome.momentary || sink.momentary());
    }
}
