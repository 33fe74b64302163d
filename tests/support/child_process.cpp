/*
 * Forks a child to run a test body and turns its wait status into a ChildResult. Both ways of
 * running go through forkAndWait; the captured one hands it two scratch files and reads them back
 * once the child has been reaped. DropPrivileges belongs inside the body, since the process that
 * calls it cannot become root again.
 */
#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::testing {

namespace {

constexpr int kEscapedException = 125;

std::string readWhole(int fd)
{
    // The child's dup2 copies share this descriptor's file offset, so its writes leave the offset
    // at the end of the text; without the rewind nothing would be read.
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

int makeScratchFile()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvane-out-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::unlink(pattern.c_str());
    // The name is already gone, but the storage lasts until the last descriptor closes, so a
    // killed child leaves no file behind.
    return fd;
}

ChildResult forkAndWait(const std::function<int()>& body, unsigned watchdogSeconds, int outFd, int errFd)
{
    // Text still buffered here would be copied by fork and written a second time by the child,
    // into the capture file if there is one.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (outFd >= 0)
            ::dup2(outFd, STDOUT_FILENO);
        if (errFd >= 0)
            ::dup2(errFd, STDERR_FILENO);
        if (watchdogSeconds != 0)
            ::alarm(watchdogSeconds);
        int code = kEscapedException;
        try {
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exception in child: %s\n", e.what());
        } catch (...) {
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit: the child must not run the parent's exit handlers or test-framework teardown.
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    ChildResult result;
    // Only the low eight bits of the body's value survive: 300 arrives as 44.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace

ChildResult RunInChild(const std::function<int()>& body, unsigned watchdogSeconds)
{
    return forkAndWait(body, watchdogSeconds, -1, -1);
}

ChildResult RunCaptured(const std::function<int()>& body, unsigned watchdogSeconds)
{
    const int outFd = makeScratchFile();
    const int errFd = makeScratchFile();
    ChildResult result = forkAndWait(body, watchdogSeconds, outFd, errFd);
    result.out = readWhole(outFd);
    result.err = readWhole(errFd);
    ::close(outFd);
    ::close(errFd);
    return result;
}

bool DropPrivileges()
{
    constexpr gid_t kNoGroup = 65534;
    constexpr uid_t kNobody = 65534;
    // Groups go before the user, because setgroups and setresgid need the privilege that setresuid
    // gives up.
    if (::setgroups(0, nullptr) != 0)
        return false;
    if (::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0)
        return false;
    if (::setresuid(kNobody, kNobody, kNobody) != 0)
        return false;
    // Make sure the change holds: as root again the test would pass for the wrong reason.
    return ::geteuid() == kNobody && ::getegid() == kNoGroup && ::setresuid(0, 0, 0) != 0;
}

} // namespace kelvane::testing
