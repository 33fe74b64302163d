#pragma once

#include <string>
#include <vector>

namespace kelvane {

class TKvFileSearcher;
struct TLiveOptions;
struct TPreparedSearch;

/// Why a walk failed: the error's type name and its text.
struct TWalkError {
    std::string TypeName;
    std::string Text;

    /// "Error: " + type name + ". " + text, each without the blanks and control characters around it: what the
    /// user is shown.
    std::string Message() const;
};

/// One search, the same for every front end: the walk of the base folder, then the walks of the shared folders
/// that follow it (the all-users Desktop and Start menu) unless the user stopped or a walk failed, their results
/// numbered on after the base's; and the order the results take once it is over.
class TSearchSession {
public:
    /// `searcher`, `search` and `live` (null: the options the search started with) must outlive the session; the
    /// results go to the searcher's, after those it already holds.
    TSearchSession(TKvFileSearcher& searcher, const TPreparedSearch& search, const TLiveOptions* live = nullptr);

    /// Runs every walk of the search. False when one failed: Error() tells why, and the results found until then
    /// stay. Failures of the walk (an invalid mask, an exception from the observer) end up here, not as exceptions.
    bool Run();

    /// One walk from `base` with the search's masks and switches; false when it failed (see Error()).
    bool RunSearch(const std::string& base);

    /// Why the last walk failed.
    const TWalkError& Error() const { return m_error; }

    /// The clicks on column titles that give the results the search's own order once the walks are over: a click
    /// on "Modified" (newest first) for the folders whose newest entries matter most; none keeps the order found.
    std::vector<int> OrderClicks() const;

private:
    TKvFileSearcher& m_searcher;
    const TPreparedSearch& m_search;
    const TLiveOptions* m_live;
    TWalkError m_error;
};

} // namespace kelvane
