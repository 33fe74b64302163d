#include "shell/detached_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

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

std::string FindExecutable(std::string_view name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return isExecutableFile(path) ? path : std::string();
    }

    const char* value = std::getenv("PATH");
    // The same default as the C library's execvp when PATH is unset.
    const std::string_view searchPath = value ? std::string_view(value) : std::string_view("/bin:/usr/bin");
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos)
            end = searchPath.size();
        std::string_view folder = searchPath.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate;
        candidate.reserve(folder.size() + 1 + name.size());
        candidate.append(folder);
        if (!folder.ends_with('/'))
            candidate.push_back('/');
        candidate.append(name);
        if (isExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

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
