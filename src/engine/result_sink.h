#pragma once

namespace kelvane {

class TKvFindElement;

/// Where the records that pass every test of a walk go, numbered, in the order found. A front end that has no use
/// for the whole list (the command line writing each row as it comes) keeps them here instead of the searcher's
/// result list.
class TResultSink {
public:
    virtual ~TResultSink() = default;
    /// Takes `record`. Its name and folder texts point into the walk's buffers: a sink that keeps it copies them
    /// (TResultList::Append does).
    virtual void Keep(TKvFindElement&& record) = 0;
};

} // namespace kelvane
