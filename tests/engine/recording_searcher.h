#pragma once

#include "working_folder.h"

#include <fcntl.h>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/file_searcher.h"

namespace kelvane::testing {

/// A walker that writes down every hook call with the current entry as the hook sees it.
class RecordingSearcher : public TFileSearcher {
public:
    enum class Hook { FolderEnter, EntryVisited, EntryMatched };
    struct Call {
        Hook hook;
        std::string path;   // EntryPath()
        std::string folder; // FolderPath()
        int level;
        bool isFolder;
        bool running;
        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    /// Runs after each call has been written down; may stop the walk, throw, or walk again.
    std::function<void(RecordingSearcher&, const Call&)> onCall;

    std::size_t count(Hook hook) const
    {
        std::size_t n = 0;
        for (const Call& call : calls)
            n += call.hook == hook ? 1 : 0;
        return n;
    }

    std::vector<std::string> paths(Hook hook) const
    {
        std::vector<std::string> result;
        for (const Call& call : calls) {
            if (call.hook == hook)
                result.push_back(call.path);
        }
        return result;
    }

protected:
    void FolderEnter() override { record(Hook::FolderEnter); }
    void EntryVisited() override { record(Hook::EntryVisited); }
    void EntryMatched() override { record(Hook::EntryMatched); }

private:
    void record(Hook hook)
    {
        calls.push_back({ hook, EntryPath(), FolderPath(), Level(), EntryIsFolder(), Running() });
        if (onCall)
            onCall(*this, calls.back());
    }
};

inline const char* HookName(RecordingSearcher::Hook hook)
{
    switch (hook) {
    case RecordingSearcher::Hook::FolderEnter:
        return "FolderEnter";
    case RecordingSearcher::Hook::EntryVisited:
        return "EntryVisited";
    case RecordingSearcher::Hook::EntryMatched:
        return "EntryMatched";
    }
    return "?";
}

inline void PrintTo(const RecordingSearcher::Call& call, std::ostream* os)
{
    *os << HookName(call.hook) << "(" << call.path << ", folder " << call.folder << ", level " << call.level
        << (call.isFolder ? ", folder" : "") << ")";
}


} // namespace kelvane::testing
