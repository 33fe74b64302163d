#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kelvane {

class TKvFindElement;
class TMaskList;
struct TFindData;
struct TLiveOptions;
struct TPreparedSearch;
struct TextHit;

/// One entry the walk offers: where it lies and what its listing and status told. The texts are the walk's and
/// stay valid only while the candidate is judged.
struct TCandidate {
    /// The folder, ending in "/", and the open handle the entry is reached from (by its name).
    std::string_view Folder;
    int FolderFd = -1;
    const TFindData& Data;
    bool IsFolder = false;
};

/// Sets the entry's status in `record` as the walk read it into `data`: size (scFolder for a folder), times,
/// attributes and whether the status is unknown.
void FillRecordStatus(TKvFindElement& record, const TFindData& data, bool isFolder);

/// What a second look at a result's entry found.
enum class TRecheckOutcome { Unchanged, Changed, Gone };

/// Reads the status of `record`'s entry again from `folderFd`, the open handle of its folder, as the walk reads a
/// candidate's (a link by its target's status, the entry never opened), and updates the record's size, attributes
/// and times in place. With `targetMode` the size is the shortcut target's and stays as it is. Gone when the entry is
/// no longer there, or is there as another kind (a folder where a file was): the record is then left as it was. For
/// a member of an archive the entry read is the archive (of `folderFd`), whose status the member shows.
/// An access time that changed alone is no change: the record keeps the one it had. Unless gone, `ownSize` (when
/// given) receives the size the entry itself has now, as the filters read it.
TRecheckOutcome RecheckRecord(int folderFd, TKvFindElement& record, bool targetMode, std::int64_t* ownSize = nullptr);

/// The candidate's road from listed entry to result record, after the text search: the record filled from the
/// entry, the Filter window's tests, the 'Filter name' masks and, in 'View target' mode, the shortcut's target.
/// Runs on the walk's thread only.
class TCandidatePipeline {
public:
    TCandidatePipeline();
    ~TCandidatePipeline();
    TCandidatePipeline(const TCandidatePipeline&) = delete;
    TCandidatePipeline& operator=(const TCandidatePipeline&) = delete;

    /// Prepares for a walk of `search`, whose candidates are judged by `live` as it is at each of them; both must
    /// outlive the walk. `shellLinkRead` runs after each shortcut read as a shell link in 'View target' mode (a
    /// network target can be slow to read: the window gets a turn there). Throws TKvError for an invalid mask of
    /// 'Filter name' mode.
    void Begin(const TPreparedSearch& search, const TLiveOptions& live, std::function<void()> shellLinkRead);
    /// Lets go of what Begin made.
    void End() noexcept;

    /// Fills `record` (numbered `nr`, with the preview and the hit the text search `found`, none when it did not
    /// run) from `candidate` and runs the tests; false when one of them rejects it, `record` then being of no use.
    bool Judge(const TCandidate& candidate, std::int32_t nr, TextHit found, TKvFindElement& record);

private:
    /// 'View target' mode: describes the record by its shortcut's target; false when it is dropped.
    bool describeShortcutTarget(const TCandidate& candidate, TKvFindElement& record);

    const TPreparedSearch* m_search = nullptr;
    const TLiveOptions* m_live = nullptr;
    std::unique_ptr<TMaskList> m_nameMasks;
    std::function<void()> m_shellLinkRead;
};

} // namespace kelvane
