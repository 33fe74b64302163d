#pragma once

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

// A file descriptor handed over a Unix socket beside one byte (SCM_RIGHTS): how the search gives the extraction
// helper the file it opened, so that the helper never resolves a path.
namespace kelvane {

namespace fd_passing {
// One byte and room for one descriptor, wired together. Not copied: the header points into it.
struct Message {
    char byte = 0;
    iovec data { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    msghdr header {};

    Message()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};
} // namespace fd_passing

/// Sends `byte` over the Unix stream socket `channel` with `fd` attached: the receiver gets a descriptor of its own
/// for the same open file. A signal does not cut it short, and a channel the other side closed raises no SIGPIPE.
/// True when the byte went; false on any failure.
inline bool SendByteWithFd(int channel, char byte, int fd)
{
    fd_passing::Message message;
    message.byte = byte;
    cmsghdr* attached = CMSG_FIRSTHDR(&message.header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(attached), &fd, sizeof fd);
    for (;;) {
        const ssize_t sent = ::sendmsg(channel, &message.header, MSG_NOSIGNAL);
        if (sent == 1)
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

/// What ReceiveByteWithFd got.
struct ReceivedByte {
    /// False when the other side closed the channel, or reading it failed.
    bool Received = false;
    char Byte = 0;
    /// The descriptor that came with the byte, close-on-exec and the caller's to close; -1 when none came.
    int Fd = -1;
};

/// Waits for one byte over the Unix stream socket `channel` and the descriptor attached to it, if any. A signal
/// does not cut the wait short.
inline ReceivedByte ReceiveByteWithFd(int channel)
{
    for (;;) {
        fd_passing::Message message;
        const ssize_t got = ::recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        ReceivedByte received;
        if (got <= 0)
            return received;
        received.Received = true;
        received.Byte = message.byte;
        for (cmsghdr* attached = CMSG_FIRSTHDR(&message.header); attached;
             attached = CMSG_NXTHDR(&message.header, attached))
            if (attached->cmsg_level == SOL_SOCKET && attached->cmsg_type == SCM_RIGHTS
                && attached->cmsg_len >= CMSG_LEN(sizeof(int)))
                std::memcpy(&received.Fd, CMSG_DATA(attached), sizeof received.Fd);
        return received;
    }
}

} // namespace kelvane
