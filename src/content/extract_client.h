#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/extract_frames.h"
#include "base/unique_fd.h"

namespace kelvane {

/// How the search runs the extraction helper and what each file may cost.
struct ExtractClientOptions {
    /// The helper program; empty: findExtractProgram().
    std::string program;
    /// Wall-clock time per file; the helper is killed and restarted when a file takes longer.
    std::chrono::milliseconds deadline { 10000 };
    /// Processor time per file, memory of the helper and text bytes per file (0: no limit of that kind).
    unsigned cpuSeconds = 10;
    std::uint64_t memoryBytes = 512ull << 20;
    std::uint64_t outputBytes = 64ull << 20;
    /// For tests: the helper honours files that tell it to crash or hang.
    bool testHooks = false;
};

/// The text of the file itself (member empty) or of one archive member.
struct ExtractedPart {
    std::string member;
    std::string text;
    ExtractStatus status = ExtractStatus::Ok;
    std::string reason;
};

/// What the extraction of one file gave.
struct ExtractResult {
    ExtractStatus status = ExtractStatus::Ok;
    std::string reason;
    std::vector<ExtractedPart> parts;
    /// The outcome may come from the moment rather than from the file: the helper timed out, crashed, was killed
    /// or ran short of memory, or the file could not be opened. Another try may read it; it is never kept.
    bool momentary = false;
    /// For a file a limit stopped: the output limit it was read under (0 for others), so that a result kept under
    /// another limit is not taken for what a search under this one would read.
    std::uint64_t outputLimit = 0;

    /// True when the file was read to its end (its parts may still say a member could not be read).
    bool readable() const { return status == ExtractStatus::Ok; }
    /// "could not be read: <reason>" for a file that was not read to its end, else "".
    std::string message() const;
};

/// The helper program next to the running executable (the folder of /proc/self/exe), else the first
/// "kelvane-extract" on PATH; "" when there is none.
std::string findExtractProgram();

/// One extraction helper process, for one thread: it is started on the first file, fed one file at a time, and
/// started again after it crashed, hung or hit a limit, which costs only the file it was reading. Not thread-safe:
/// every search worker owns its own client.
class ExtractClient {
public:
    explicit ExtractClient(ExtractClientOptions options = {});
    /// Closes the channel and reaps the helper (killing it when it does not end at once).
    ~ExtractClient();
    ExtractClient(const ExtractClient&) = delete;
    ExtractClient& operator=(const ExtractClient&) = delete;

    /// Extracts the open file `fd` (which stays open and owned by the caller). Never throws; a file the helper
    /// could not read gives a status other than Ok and the reason.
    ExtractResult extract(int fd);
    /// Opens `name` in the folder `folderFd` (AT_FDCWD for a path) without following a link or blocking on a
    /// FIFO, checks that it is a regular file, and extracts it.
    ExtractResult extractAt(int folderFd, const char* name);

    /// How many helper processes this client has started.
    unsigned started() const { return m_started; }
    /// The process id of the running helper, or -1.
    pid_t helperPid() const { return m_pid; }

private:
    bool start(std::string& error);
    void stop(bool kill);
    bool sendRequest(int fd);
    ExtractResult readAnswer();
    std::string endReason(int waitStatus) const;

    ExtractClientOptions m_options;
    UniqueFd m_channel;
    pid_t m_pid = -1;
    unsigned m_started = 0;
};

} // namespace kelvane
