#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "content/byte_search.h"
#include "content/read_buffer.h"
#include "content/text_hit.h"
#include "content/text_query.h"

namespace kelvane {

class CodePageTable;
class ExtractCache;
class FileTextMemo;
class ExtractClient;
struct ExtractResult;
struct ExtractClientOptions;
class TQueryScan;
class TWholeTextMatcher;
class TWholeTextMatcherSource;

/// How the text to find is compared, beyond the literal search of one text.
struct TTextMatchOptions {
    TTextMode Mode = TTextMode::Text;
    /// A hit must neither follow nor be followed by a letter, a digit or "_".
    bool WholeWords = false;
    /// Query mode: the parsed query.
    std::shared_ptr<const TTextQuery> Query;
    /// Regex mode: the compiled pattern.
    std::shared_ptr<const TWholeTextMatcherSource> Regex;
    /// Documents and archives: when set, a file whose first bytes say it is one (IsExtractableFile) is read through
    /// the extraction helper under these limits, and its text searched as UTF-8 in every mode.
    std::shared_ptr<const ExtractClientOptions> Documents;
    /// Documents and archives: the texts extracted before, looked up by the file's identity before the helper is
    /// asked and kept after it answered; none, and every document is extracted again.
    std::shared_ptr<ExtractCache> TextCache;
    /// The outcomes of the files already read in this search, shared by its finders, so that a file met again under
    /// another name is not read again (FileTextMemo), in every mode. None: every file is read.
    std::shared_ptr<FileTextMemo> SameFiles;
};

/// Whether a file that begins with `head` (its first kExtractableHeadBytes bytes, or all of a shorter file) is one
/// the extraction helper reads: PDF, RTF, a zip container (office files, e-books, zip archives), 7z, gzip, bzip2,
/// xz, zstd or tar. With `testHooks`, also the helper's test files ("KELVANE-TEST-").
bool IsExtractableFile(std::string_view head, bool testHooks = false);
inline constexpr std::size_t kExtractableHeadBytes = 512;

/// Bytes read per block (for a text of up to half as many); also the longest text that can be found.
inline constexpr std::size_t kTextBlockSize = 0x80000;
/// How a file is cut into blocks for a text of `textLength` bytes (1 to kTextBlockSize): each block holds `Size`
/// bytes (fewer at the file's end) and starts `Step` bytes after the one before, so that consecutive blocks share
/// the text's length less one byte and a hit across the end of one block lies whole in the next. Up to half a block
/// of text the blocks are kTextBlockSize bytes; a longer text takes blocks of twice its length less two, so that
/// the step never falls below half a block and a file is read and searched in time linear in its size.
struct TTextBlockLayout {
    std::size_t Size = 0;
    std::size_t Step = 0;
};
constexpr TTextBlockLayout TextBlockLayout(std::size_t textLength)
{
    const std::size_t overlap = textLength > 0 ? textLength - 1 : 0;
    const std::size_t size = std::max(kTextBlockSize, 2 * overlap);
    return { size, size - overlap };
}
/// Characters (or bytes) of context the preview keeps before a hit and adds after the hit's length.
inline constexpr std::size_t kPreviewContext = 50;
/// A block searched in a single-byte code page or byte for byte (a file that is not UTF-8: a program, a library,
/// data) is read in two parts when it is longer than this: its first part is searched as soon as it is in, and a
/// hit that lies with its preview well inside that part ends the file there, without the rest of the block being
/// read. The first block's part decides this only when it already tells the encoding (it is not valid UTF-8).
inline constexpr std::size_t kTextFirstReadSize = 64 * 1024;

/// The text-in-file search of one search run. The text and the switches stay the same for every file, so what
/// depends only on them (the text in the system code page, the search tables) is prepared once, and one block
/// buffer serves every file.
///
/// A file is read in blocks (TextBlockLayout) that overlap by the text's length less one byte. Its encoding is
/// detected from its first kTextBlockSize bytes. In character mode (an encoding other than the system's, a "utf8" system, or
/// `tryUtf8`) each block is searched as UTF-8 text and positions count characters; in byte mode (a file in the
/// system's own code page) the block is searched as read, with the text in that code page, and positions count
/// bytes. The preview is the run of B + L + 50 characters (bytes in byte mode) of the block's text that starts B
/// before the first hit, where B is at most 50 and L is the text's length in UTF-8 bytes, cut at the block's end.
/// With the preview comes the span of it that the hit covers (TextHit).
class TTextInFileFinder {
public:
    /// `text`: what to find, in UTF-8, already upper-cased (full Unicode mapping) unless `caseSensitive`.
    /// `systemEncoding`: "utf8", or "cp" followed by the system's code page number.
    /// `tryUtf8`: convert every block that is not UTF-8 to UTF-8 and always search in character mode.
    /// `caseSensitive`: when false, the file's text is upper-cased before matching.
    TTextInFileFinder(std::string text, std::string systemEncoding, bool tryUtf8, bool caseSensitive);
    /// The same with `options`: a query, a regular expression or whole words. Those read each file once from its
    /// start in blocks that do not overlap, decode every encoding to UTF-8 whatever `tryUtf8` says (a file in the
    /// system code page too), and match the decoded text: a query piece by piece until its outcome is known, a
    /// regular expression against the whole text. The plain text search is the one above, unchanged.
    TTextInFileFinder(
        std::string text, std::string systemEncoding, bool tryUtf8, bool caseSensitive, TTextMatchOptions options);
    ~TTextInFileFinder();
    TTextInFileFinder(const TTextInFileFinder&) = delete;
    TTextInFileFinder& operator=(const TTextInFileFinder&) = delete;

    /// Searches the file at `path` and returns the preview of the first hit with the hit's place in it, or no
    /// preview when there is none. Only a regular file is opened; anything that fails (missing file, no access, a
    /// device, FIFO or socket, a read error) ends in no preview. `onOpened` runs once the file is open, before
    /// anything is read.
    TextHit Find(const std::string& path, const std::function<void()>& onOpened = {});

    /// The same for the entry `name` of the open folder `dirFd`, opened from that handle alone: no path is too
    /// long, and no link along a path is taken. A link in `name` itself is followed only with `followLink` (the
    /// entry was listed as a link); without it a link found there ends in no preview. `keepReading`, when given,
    /// runs before each block after the first: the caller's chance to let its window breathe during a large file,
    /// and to give up on it (return false: the file ends in no preview, whatever its unread blocks hold).
    TextHit Find(int dirFd, const char* name, bool followLink, const std::function<void()>& onOpened = {},
        const std::function<bool()>& keepReading = {});

    /// What a status read just before (as the entry is reached, through a link or not) told of a regular file.
    struct TKnownFile {
        dev_t Device = 0;
        ino_t Inode = 0;
    };
    /// The same for an entry known to be a regular file: it is not examined again before it is opened, and the
    /// file opened must be that one.
    TextHit FindInKnownFile(int dirFd, const char* name, bool followLink, const TKnownFile& known,
        const std::function<void()>& onOpened = {}, const std::function<bool()>& keepReading = {});

    /// Opens the entry `name` of `dirFd` as the searches here do: for reading only, without waiting for a FIFO's
    /// writer, and following a link only with `followLink`. -1 when it cannot be opened.
    static int OpenForReading(int dirFd, const char* name, bool followLink);
    /// The same search in a regular file the caller opened with OpenForReading, of `size` bytes and last accessed
    /// at `accessedBefore`, as its status read after opening says.
    TextHit FindInOpenedFile(int fd, off_t size, const struct timespec& accessedBefore,
        const std::function<void()>& onOpened = {}, const std::function<bool()>& keepReading = {});

    /// The last access time of the file the last Find opened, as it was before that Find read it (reading may
    /// set it to now): seconds and nanoseconds since the Unix epoch.
    struct timespec AccessedBeforeReading() const { return m_accessedBefore; }

    /// The last file's regular expression gave up on it (its match limit): it counted as not matching.
    bool LastCutShort() const { return m_lastCutShort; }

    /// How much of a file's decoded text a regular expression is matched against at a time (`segmentBytes`), and
    /// the most it may keep while a hit that began further back is still open (`heldCap`): a file that needs more
    /// is cut short, as one that meets the match limit. The defaults suit a search; tests make them small.
    void SetRegexSegmentLimits(std::size_t segmentBytes, std::size_t heldCap);
    /// The most decoded text the last file's regular expression held at once, in bytes.
    std::size_t LargestRegexTextHeld() const { return m_mostTextHeld; }

    /// Searches `text`, UTF-8 as the extraction helper gives it, with this finder's mode (text, whole words, query
    /// or regular expression) and no encoding detection. Returns the preview of the first hit, or no preview.
    TextHit FindInUtf8Text(std::string_view text);

    /// One block of the file's loop: detects the encoding into `detected` when that is empty (`blockContinues`:
    /// the file goes on after this block) and returns the preview of the block's first hit with the hit's place
    /// in it, or no preview. Sets `stop` when the file cannot hold the text at all: it is in the system code page,
    /// which lacks some of its characters.
    TextHit SearchBlock(std::string_view block, bool blockContinues, std::string& detected, bool& stop);
    /// The first bytes `start` of a block, searched before the rest of it is read (kTextFirstReadSize): the preview
    /// of the hit SearchBlock would give for any block that begins with `start`, when `start` alone tells it; no
    /// value when the rest of the block is needed (no hit in `start`, one too near its end, or an encoding that
    /// `start` does not tell). Sets `detected` (when empty) once `start` tells the encoding, and `stop` when the
    /// file cannot hold the text at all (then with an empty preview).
    std::optional<TextHit> SearchBlockStart(std::string_view start, std::string& detected, bool& stop);

private:
    struct SingleBytePlan;
    TextHit findDecoded(int fd, off_t size, const std::function<bool()>& keepReading);
    // A regular expression's look at a file's bytes before any is decoded: whether they hold a text that every
    // match needs (in the form the file's encoding gives it), block by block.
    enum class BytesLook { NoMatch, MayMatch, Stopped };
    BytesLook lookAtBytes(int fd, off_t size, const std::function<bool()>& keepReading);
    // The same pattern tried where the texts its hits begin with occur, in stretches of the decoded text; `settled`
    // is false when the stretches could not tell and the whole text must.
    TextHit findInStretches(int fd, off_t size, const std::function<bool()>& keepReading, bool& settled);
    // The same pattern, when its hits lie within lines, matched over each line that holds a text its hits need, in
    // turn; `settled` as above.
    TextHit findInLines(int fd, off_t size, const std::function<bool()>& keepReading, bool& settled);
    static TextHit previewOfHit(
        std::string_view text, std::size_t offset, std::size_t length, bool& reachedStart, bool& reachedEnd);
    // The block loop of the plain text search. `complete`: the file was searched to its end or its first hit (not
    // given up on, nothing failed); `pastFirstBlock`: `keepReading` was asked.
    TextHit readAndSearch(
        int fd, off_t size, const std::function<bool()>& keepReading, bool& complete, bool& pastFirstBlock);
    // The same for a query, whole words or a regular expression (findDecoded).
    TextHit readDecoded(
        int fd, off_t size, const std::function<bool()>& keepReading, bool& complete, bool& pastFirstBlock);

    bool feedDecoded(std::string_view text, bool last);
    // The regular expression's step over the text decoded so far: true once the file's outcome is known (in
    // m_segmentResult).
    bool stepSegments(bool last);
    void beginSegments();
    TextHit decodedResult();
    TextHit findExtracted(int fd);
    // The extraction of the open file `fd`, from the cache of extracted texts when it holds this version of it.
    ExtractResult extractOrRecall(int fd);
    struct BlockPlan;

    const BlockPlan& planFor(const std::string& detected);
    const SingleBytePlan& singleBytePlan(const CodePageTable& table);
    void prepareByteMode();
    bool blockHasAsciiTroublemakers(std::string_view text) const;
    TextHit searchText(std::string_view text);
    TextHit searchSingleByte(std::string_view block, const CodePageTable& table);
    TextHit searchBytes(std::string_view block);
    TextHit previewFromText(
        std::string_view text, std::size_t position, std::size_t hitBegin, std::size_t hitEnd) const;

    std::string m_text;
    std::string m_systemEncoding;
    bool m_tryUtf8;
    bool m_caseSensitive;
    bool m_systemIsUtf8;
    bool m_textIsAscii;
    bool m_needsWideApi;

    // Character mode: the text as is, against a text or its upper-cased copy.
    FoldedNeedle m_exact;
    // Case-insensitive character mode with an ASCII text: found in the file's own bytes with ASCII letters folded,
    // as long as the block holds none of the characters whose upper case brings in bytes of the text.
    FoldedNeedle m_asciiFolded;
    std::vector<char32_t> m_asciiTroublemakers;
    std::array<bool, 256> m_troublemakerLeads {};

    // Byte mode, prepared at its first use.
    struct timespec m_accessedBefore {};
    bool m_byteModeReady = false;
    const CodePageTable* m_systemTable = nullptr;
    bool m_byteNeedleValid = false;
    std::string m_byteNeedle;
    FoldedNeedle m_byteFolded;
    bool m_byteNeedsCopy = false;

    std::vector<std::unique_ptr<SingleBytePlan>> m_singleBytePlans;
    std::unique_ptr<BlockPlan> m_lastPlan;

    // The furthest byte of the block (exclusive) that the last hit found in byte or single-byte mode, and its
    // preview, depended on: a part of the block that holds it gives the same hit as the whole block.
    std::size_t m_hitExtent = 0;

    std::string m_converted;
    std::string m_upper;
    std::vector<std::size_t> m_charStarts;

    // A query, whole words or a regular expression: the file's text decoded piece by piece.
    TTextMatchOptions m_options;
    std::unique_ptr<TQueryScan> m_scan;
    std::unique_ptr<TWholeTextMatcher> m_regex;
    // The blocks of every mode are read into it.
    ReadBuffer m_readBuffer;
    std::string m_wholeText;
    std::string m_stretch;
    bool m_decodedMatched = false;
    bool m_lastCutShort = false;
    // The regular expression over parts of the text: m_wholeText holds what is kept, the next try starts at
    // m_segmentFrom in it; a hit found waits there for the text its preview shows after it.
    std::size_t m_segmentBytes = 16 * 1024 * 1024;
    std::size_t m_heldCap = 256 * 1024 * 1024;
    std::size_t m_segmentFrom = 0;
    std::size_t m_nextStepAt = 0;
    std::size_t m_mostTextHeld = 0;
    bool m_hitPending = false;
    std::size_t m_pendingOffset = 0;
    std::size_t m_pendingLength = 0;
    TextHit m_segmentResult;

    // Documents and archives: this finder's own helper process, started at the first document.
    std::unique_ptr<ExtractClient> m_extract;
};

/// Reads up to `size` bytes at `offset` of `fd`; a read error counts as the end of the file. Once `expected` bytes
/// are in (what the file's size leaves from `offset`), the end is taken as reached without a further call to learn
/// it. Returns the bytes read.
std::size_t ReadFileBlock(int fd, char* buffer, std::size_t size, off_t offset, off_t expected);

/// Searches one file for `text` (see TTextInFileFinder) and returns the preview of the first hit, or "" (the
/// finder's Find tells where the hit lies in it, too).
std::string FindTextInFile(const std::string& path, const std::string& text, const std::string& systemEncoding,
    bool tryUtf8, bool caseSensitive, const std::function<void()>& onOpened = {});

} // namespace kelvane
