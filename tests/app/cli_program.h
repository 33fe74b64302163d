#pragma once

// A program of the command-line tests started as a user's shell would start it, but with an argument vector.

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kelvane::cli_test {

// How long a program may take before the test gives up on it: a hang guard, far beyond any expected run.
constexpr int kPatienceMs = 60000;

/// A program started with posix_spawn: standard output to a pipe read here (or to a file), standard error to a
/// scratch file. Killed and reaped when it goes away still running.
class Program {
public:
    explicit Program(std::vector<std::string> args, const std::string& stdoutPath = {},
        const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        std::string errPattern = std::filesystem::temp_directory_path().string() + "/kelvane-err-XXXXXX";
        m_errFd = ::mkstemp(errPattern.data());
        ::unlink(errPattern.c_str());
        int pipeFds[2] = { -1, -1 };
        int outFd = -1;
        if (stdoutPath.empty()) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                return;
            m_outFd = pipeFds[0];
            outFd = pipeFds[1];
        } else {
            outFd = ::open(stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, m_errFd, STDERR_FILENO);
        std::vector<std::string> envStorage;
        for (char** e = environ; *e != nullptr; ++e)
            envStorage.emplace_back(*e);
        for (const auto& [name, value] : environment)
            envStorage.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(outFd);
    }

    ~Program()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        closeOutput();
        if (m_errFd >= 0)
            ::close(m_errFd);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return m_pid > 0; }

    /// The next line of standard output with its end (LF, or NUL for -0); what is left when the output ends
    /// without one.
    std::string readLine(char lineEnd = '\n')
    {
        for (;;) {
            const std::size_t end = m_pending.find(lineEnd);
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end + 1);
                m_pending.erase(0, end + 1);
                return line;
            }
            if (!readMore())
                return std::exchange(m_pending, {});
        }
    }

    std::string readAll()
    {
        while (readMore()) { }
        return std::exchange(m_pending, {});
    }

    /// Closes the read end of the pipe: the program's next write fails with EPIPE.
    void closeOutput()
    {
        if (m_outFd >= 0)
            ::close(m_outFd);
        m_outFd = -1;
    }

    void signal(int number) { ::kill(m_pid, number); }

    /// Whether the program has the file at `path` open (by /proc/PID/fd).
    bool hasOpen(const std::string& path) const
    {
        std::error_code error;
        const std::string fds = "/proc/" + std::to_string(m_pid) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) == path)
                return true;
        }
        return false;
    }

    /// Waits for the program to end; false when it has not ended within `patienceMs` (it is killed as this goes).
    bool wait(int patienceMs = kPatienceMs)
    {
        for (int waited = 0; waited < patienceMs; waited += 10) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_ended = true;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }

    std::string err() const
    {
        std::string text;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(m_errFd, buffer, sizeof buffer, offset);
            if (got <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }

    int exitCode = -1;
    int termSignal = 0;

private:
    bool readMore()
    {
        if (m_outFd < 0)
            return false;
        pollfd ready { .fd = m_outFd, .events = POLLIN, .revents = 0 };
        if (::poll(&ready, 1, kPatienceMs) <= 0) {
            ADD_FAILURE() << "no output for " << kPatienceMs << " ms";
            return false;
        }
        char buffer[65536];
        const ssize_t got = ::read(m_outFd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_pending;
    bool m_ended = false;
};

} // namespace kelvane::cli_test
