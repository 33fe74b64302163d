#include "content/text_in_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "content/extract_client.h"
#include "content/file_text_memo.h"
#include "content/text_encoding.h"

// How the finder opens a file and reads it block by block; the blocks are searched in text_in_file.cpp.
namespace kelvane {

std::size_t ReadFileBlock(int fd, char* buffer, std::size_t size, off_t offset, off_t expected)
{
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got = ::pread(fd, buffer + total, size - total, offset + static_cast<off_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
        if (static_cast<off_t>(total) >= expected)
            break;
    }
    return total;
}

TextHit TTextInFileFinder::Find(const std::string& path, const std::function<void()>& onOpened)
{
    return Find(AT_FDCWD, path.c_str(), true, onOpened);
}

TextHit TTextInFileFinder::Find(int dirFd, const char* name, bool followLink, const std::function<void()>& onOpened,
    const std::function<bool()>& keepReading)
{
    if (m_text.empty())
        return {};
    // Decide from the entry itself before opening anything: opening a FIFO for reading waits for a writer, and
    // opening a device can act on it. O_NONBLOCK and the check after opening guard against a swap in between.
    const int linkFlag = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat before {};
    if (::fstatat(dirFd, name, &before, linkFlag) != 0 || !S_ISREG(before.st_mode))
        return {};
    return FindInKnownFile(dirFd, name, followLink, TKnownFile { before.st_dev, before.st_ino }, onOpened, keepReading);
}

TextHit TTextInFileFinder::FindInKnownFile(int dirFd, const char* name, bool followLink, const TKnownFile& known,
    const std::function<void()>& onOpened, const std::function<bool()>& keepReading)
{
    if (m_text.empty())
        return {};
    const UniqueFd file(OpenForReading(dirFd, name, followLink));
    if (!file.valid())
        return {};
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != known.Device
        || opened.st_ino != known.Inode)
        return {};
    return FindInOpenedFile(file.get(), opened.st_size, opened.st_atim, onOpened, keepReading);
}

int TTextInFileFinder::OpenForReading(int dirFd, const char* name, bool followLink)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
    // A signal during an open that waits (a network file system) says nothing about the file.
    for (;;) {
        const int fd = ::openat(dirFd, name, flags);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

TextHit TTextInFileFinder::FindInOpenedFile(int fd, off_t size, const struct timespec& accessedBefore,
    const std::function<void()>& onOpened, const std::function<bool()>& keepReading)
{
    if (m_text.empty())
        return {};
    m_accessedBefore = accessedBefore;

    if (onOpened)
        onOpened();

    // An empty file holds nothing (nor do the files of /proc, which all say they are empty). A file with fewer
    // bytes than the text has in UTF-8 is still read: in a single-byte code page "Привет" takes 6 bytes, not 12,
    // and upper-casing can make a text longer than the file ("Straße" holds "STRASSE").
    const std::size_t textLength = m_text.size();
    if (size <= 0 || textLength > kTextBlockSize)
        return {};
    if (m_options.Documents) {
        char head[kExtractableHeadBytes];
        const std::size_t got = ReadFileBlock(fd, head, sizeof head, 0, size);
        if (IsExtractableFile(std::string_view(head, got), m_options.Documents->testHooks))
            return findExtracted(fd);
    }
    FileTextMemo* memo = m_options.SameFiles.get();
    struct stat identity { };
    if (memo == nullptr || size < FileTextMemo::kMinSize || ::fstat(fd, &identity) != 0)
        memo = nullptr;
    if (memo != nullptr) {
        if (std::optional<FileTextMemo::Outcome> kept = memo->Recall(identity)) {
            // The same file, met under another name: it holds what it held then. The caller still has its say
            // where reading it would have gone past its first block.
            if (kept->PastFirstBlock && keepReading && !keepReading())
                return {};
            m_lastCutShort = kept->Hit.CutShort;
            return std::move(kept->Hit);
        }
    }
    bool complete = false;
    bool pastFirstBlock = false;
    TextHit found = m_scan || m_regex ? readDecoded(fd, size, keepReading, complete, pastFirstBlock)
                                      : readAndSearch(fd, size, keepReading, complete, pastFirstBlock);
    if (memo != nullptr && complete)
        memo->Keep(identity, { found, pastFirstBlock });
    return found;
}

TextHit TTextInFileFinder::readDecoded(
    int fd, off_t size, const std::function<bool()>& keepReading, bool& complete, bool& pastFirstBlock)
{
    pastFirstBlock = false;
    bool stopped = false;
    const std::function<bool()> watched = [&] {
        pastFirstBlock = true;
        if (!keepReading || keepReading())
            return true;
        stopped = true;
        return false;
    };
    TextHit found = findDecoded(fd, size, watched);
    complete = !stopped;
    return found;
}

TextHit TTextInFileFinder::readAndSearch(
    int fd, off_t size, const std::function<bool()>& keepReading, bool& complete, bool& pastFirstBlock)
{
    complete = false;
    pastFirstBlock = false;
    const TTextBlockLayout layout = TextBlockLayout(m_text.size());
    const auto step = static_cast<off_t>(layout.Step);

    TextHit found;
    try {
        char* const blockData = m_readBuffer.Reserve(layout.Size);
        std::string detected;
        for (off_t offset = 0;; offset += step) {
            if (offset > 0) {
                pastFirstBlock = true;
                if (keepReading && !keepReading())
                    return {};
            }
            const off_t left = size - offset;
            std::size_t got = 0;
            if (layout.Size > kTextFirstReadSize && left > static_cast<off_t>(kTextFirstReadSize)) {
                // A hit early in the block, in a file whose part read so far tells how it is searched, ends the
                // file before the rest of the block is read.
                got = ReadFileBlock(fd, blockData, kTextFirstReadSize, offset, left);
                if (got == kTextFirstReadSize) {
                    bool stop = false;
                    std::optional<TextHit> early = SearchBlockStart(std::string_view(blockData, got), detected, stop);
                    if (stop || (early && early->Found())) {
                        complete = true;
                        return stop ? TextHit() : std::move(*early);
                    }
                    got += ReadFileBlock(fd, blockData + got, layout.Size - got, offset + static_cast<off_t>(got),
                        left - static_cast<off_t>(got));
                }
            } else {
                got = ReadFileBlock(fd, blockData, layout.Size, offset, left);
            }
            if (got == 0)
                break;
            const std::string_view block(blockData, got);
            const bool continues = got == layout.Size && offset + static_cast<off_t>(got) < size;
            if (detected.empty()) {
                // A block longer than kTextBlockSize (a long text) still has its encoding told by that many bytes
                // alone, as any other.
                const bool goesOn = got > kTextBlockSize || continues;
                detected = DetectTextEncoding(block.substr(0, kTextBlockSize), m_systemEncoding, goesOn);
            }
            bool stop = false;
            found = SearchBlock(block, continues, detected, stop);
            if (found.Found() || stop)
                break;
        }
        complete = true;
    } catch (...) {
        // Out of memory and the like: this file gives no hit, and the walk goes on.
        found = {};
    }
    return found;
}

} // namespace kelvane
