#include "content/extract_client.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fd_passing.h"

extern char** environ;

namespace kelvane {

namespace {

constexpr int kChannel = 3;
constexpr const char* kProgramName = "kelvane-extract";
// The helper lists at most 100,000 members per file; a helper that sends more is not to be trusted.
constexpr std::size_t kMaxParts = 100001;

bool isProgram(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A file the helper did not get to the end of, for a reason of the moment unless the file itself gave it.
ExtractResult failure(ExtractStatus status, std::string reason, bool momentary = true)
{
    ExtractResult result;
    result.status = status;
    result.reason = std::move(reason);
    result.momentary = momentary;
    return result;
}

} // namespace

std::string ExtractResult::message() const { return readable() ? std::string() : "could not be read: " + reason; }

std::string findExtractProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
        if (isProgram(folder + kProgramName))
            return folder + kProgramName;
    }
    // Only absolute entries of PATH: an empty or relative one would make the current folder choose the program.
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (entry.empty() || entry.front() != '/')
            continue;
        std::string candidate(entry);
        candidate += '/';
        candidate += kProgramName;
        if (isProgram(candidate))
            return candidate;
    }
    return {};
}

ExtractClient::ExtractClient(ExtractClientOptions options)
    : m_options(std::move(options))
{
    if (m_options.program.empty())
        m_options.program = findExtractProgram();
}

ExtractClient::~ExtractClient() { stop(false); }

bool ExtractClient::start(std::string& error)
{
    if (m_options.program.empty()) {
        error = "the extraction helper kelvane-extract was not found";
        return false;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    UniqueFd mine(ends[0]);
    // The child's end goes above the descriptor it becomes, so that the dup2 below always clears close-on-exec.
    UniqueFd theirs(::fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    ::close(ends[1]);
    if (!theirs.valid()) {
        error = std::strerror(errno);
        return false;
    }
    const std::string cpu = std::to_string(m_options.cpuSeconds);
    const std::string memory = std::to_string(m_options.memoryBytes);
    const std::string output
        = std::to_string(m_options.outputBytes == 0 ? std::uint64_t(1) << 62 : m_options.outputBytes);
    std::vector<char*> argv { m_options.program.data(), const_cast<char*>("--cpu-seconds"),
        const_cast<char*>(cpu.c_str()), const_cast<char*>("--memory-bytes"), const_cast<char*>(memory.c_str()),
        const_cast<char*>("--output-bytes"), const_cast<char*>(output.c_str()) };
    if (m_options.testHooks)
        argv.push_back(const_cast<char*>("--test-hooks"));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kChannel);
    // Nothing else of this process reaches the helper, whatever another thread opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, kChannel + 1);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, m_options.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "the extraction helper cannot be started: " + std::string(std::strerror(spawned));
        return false;
    }
    m_pid = pid;
    m_channel = std::move(mine);
    ++m_started;
    return true;
}

void ExtractClient::stop(bool kill)
{
    m_channel.reset();
    if (m_pid < 0)
        return;
    if (!kill) {
        // Without its channel the helper ends at once; one that does not within half a second is killed.
        for (int wait = 0; wait < 50; ++wait) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                m_pid = -1;
                return;
            }
            ::usleep(10000);
        }
    }
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

bool ExtractClient::sendRequest(int fd) { return SendByteWithFd(m_channel.get(), frames::kRequest, fd); }

std::string ExtractClient::endReason(int waitStatus) const
{
    if (WIFSIGNALED(waitStatus)) {
        if (WTERMSIG(waitStatus) == SIGXCPU)
            return "took more than " + std::to_string(m_options.cpuSeconds) + " s of processor time";
        return "the extraction helper crashed (" + std::string(strsignal(WTERMSIG(waitStatus))) + ")";
    }
    if (WIFEXITED(waitStatus))
        return "the extraction helper stopped with status " + std::to_string(WEXITSTATUS(waitStatus));
    return "the extraction helper stopped";
}

ExtractResult ExtractClient::readAnswer()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + m_options.deadline;
    const std::uint64_t textCap = m_options.outputBytes == 0 ? UINT64_MAX : m_options.outputBytes + frames::kMaxFrame;
    ExtractResult result;
    std::uint64_t textBytes = 0;
    std::string buffer;
    std::size_t parsed = 0;
    const auto brokenHelper = [this](std::string reason) {
        stop(true);
        return failure(ExtractStatus::Failed, std::move(reason));
    };
    for (;;) {
        // Every whole frame received so far.
        while (buffer.size() - parsed >= frames::kHeaderSize) {
            const std::string_view rest = std::string_view(buffer).substr(parsed);
            const std::uint32_t length = frames::length(rest);
            if (length > frames::kMaxFrame + 8)
                return brokenHelper("the extraction helper sent a frame too long");
            if (rest.size() < frames::kHeaderSize + length)
                break;
            const std::string_view payload = rest.substr(frames::kHeaderSize, length);
            parsed += frames::kHeaderSize + length;
            switch (rest[0]) {
            case frames::kMember:
                if (result.parts.size() > kMaxParts)
                    return brokenHelper("the extraction helper sent more members than allowed");
                result.parts.push_back({ std::string(payload), {}, ExtractStatus::Ok, {} });
                break;
            case frames::kText:
                textBytes += payload.size();
                if (textBytes > textCap)
                    return brokenHelper("the extraction helper sent more text than allowed");
                if (result.parts.empty())
                    result.parts.push_back({});
                result.parts.back().text.append(payload);
                break;
            case frames::kMemberStatus:
            case frames::kEnd: {
                const auto byte = payload.empty() ? 0xFFu : static_cast<unsigned char>(payload[0]);
                const auto code = static_cast<unsigned char>(byte & ~frames::kMomentary);
                if (payload.empty() || code > 5)
                    return brokenHelper("the extraction helper sent a bad status");
                const auto status = static_cast<ExtractStatus>(code);
                std::string reason(payload.substr(1));
                result.momentary = result.momentary || (byte & frames::kMomentary) != 0;
                if (rest[0] == frames::kEnd) {
                    result.status = status;
                    result.reason = std::move(reason);
                    // A helper that says it failed broke down on this file rather than read it.
                    result.momentary = result.momentary || status == ExtractStatus::Failed;
                    if (status == ExtractStatus::Limit)
                        result.outputLimit = m_options.outputBytes;
                    return result;
                }
                if (!result.parts.empty()) {
                    result.parts.back().status = status;
                    result.parts.back().reason = std::move(reason);
                }
                break;
            }
            default:
                return brokenHelper("the extraction helper sent a bad frame");
            }
        }
        if (parsed > 0 && parsed == buffer.size()) {
            buffer.clear();
            parsed = 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            stop(true);
            return failure(ExtractStatus::Limit,
                "took longer than " + std::to_string(m_options.deadline.count() / 1000.0).substr(0, 4) + " s");
        }
        pollfd wait { m_channel.get(), POLLIN, 0 };
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        char block[64 * 1024];
        const ssize_t got = ready > 0 ? ::recv(m_channel.get(), block, sizeof block, 0) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0) {
            buffer.append(block, static_cast<std::size_t>(got));
            continue;
        }
        // The helper ended in the middle of the file: what it died of is the file's outcome.
        m_channel.reset();
        int status = 0;
        pid_t done = -1;
        do
            done = ::waitpid(m_pid, &status, 0);
        while (done < 0 && errno == EINTR);
        m_pid = -1;
        const bool processorLimit = done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU;
        return failure(processorLimit ? ExtractStatus::Limit : ExtractStatus::Failed,
            done > 0 ? endReason(status) : "the extraction helper stopped");
    }
}

ExtractResult ExtractClient::extract(int fd)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A helper that ended since the last file (killed from outside) is replaced before it is given this one.
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_channel.reset();
        }
        if (m_pid < 0) {
            std::string error;
            if (!start(error))
                return failure(ExtractStatus::Failed, error);
        }
        if (sendRequest(fd))
            return readAnswer();
        // A helper that ended between two files is started again for this one.
        stop(true);
    }
    return failure(ExtractStatus::Failed, "the extraction helper does not take requests");
}

ExtractResult ExtractClient::extractAt(int folderFd, const char* name)
{
    UniqueFd file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return failure(ExtractStatus::Failed, std::strerror(errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return failure(ExtractStatus::Unsupported, "not a regular file", false);
    return extract(file.get());
}

} // namespace kelvane
