#pragma once

#include <functional>
#include <string>

namespace kelvane::testing {

/// How a forked child ended.
struct ChildResult {
    /// The exit status, or -1 when the child did not exit normally.
    int exitCode = -1;
    /// The signal that ended the child, or 0.
    int signal = 0;
    /// What the child wrote to its standard output and error (only with RunCaptured).
    std::string out;
    std::string err;
};

/// Runs `body` in a forked child and returns how it ended; the child exits with the value `body` returns.
/// With `watchdogSeconds` non-zero the child is killed by SIGALRM when it hangs that long (a hang shows up as
/// signal SIGALRM instead of blocking the whole test binary). Exceptions escaping `body` end the child with 125.
ChildResult RunInChild(const std::function<int()>& body, unsigned watchdogSeconds = 0);

/// The same, with the child's standard output and error sent to temporary files whose contents are returned.
ChildResult RunCaptured(const std::function<int()>& body, unsigned watchdogSeconds = 0);

/// In a child process: gives up root for the unprivileged user and group 65534 (nobody/nogroup), with no
/// supplementary groups. Returns false when that failed (the caller should then exit with a distinct status).
bool DropPrivileges();

} // namespace kelvane::testing
