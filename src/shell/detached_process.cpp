#include "shell/detached_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane {

namespace {

/// Sends `error` up the report pipe; the parent reads a message as "not started".
void reportFailure(int fd, int error)
{
    // Only async-signal-safe calls here: this runs between fork and exec in a process that may have had threads.
    ssize_t written;
    do
        written = ::write(fd, &error, sizeof error);
    while (written < 0 && errno == EINTR);
}

} // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return false;

    // Everything the children use is made before fork: after it only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char** const environment = environ;
    sigset_t noSignals;
    sigemptyset(&noSignals);

    // The pipe closes on a successful exec; anything read from it is the errno of a failed start.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process exits at once, so the program is adopted by init (or the subreaper) and never
        // becomes a zombie of ours.
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::signal(SIGPIPE, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
            ::execve(argv[0], argv.data(), environment);
            reportFailure(report[1], errno);
            ::_exit(127);
        }
        if (grandchild < 0)
            reportFailure(report[1], errno);
        ::_exit(0);
    }

    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return got == 0;
}

} // namespace kelvane
