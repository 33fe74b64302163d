#include "engine/search_session.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include "engine/kv_error.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/search_request.h"

namespace kelvane {

namespace {

std::string demangledTypeName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

} // namespace

std::string TWalkError::Message() const { return "Error: " + TrimRequestText(TypeName) + ". " + TrimRequestText(Text); }

TSearchSession::TSearchSession(TKvFileSearcher& searcher, const TPreparedSearch& search, const TLiveOptions* live)
    : m_searcher(searcher)
    , m_search(search)
    , m_live(live)
{
}

bool TSearchSession::Run()
{
    if (!RunSearch(m_search.BaseFolder))
        return false;
    for (const std::string& shared : m_search.SecondWalkBases) {
        if (m_searcher.Stopped())
            break;
        if (!RunSearch(shared))
            return false;
    }
    return true;
}

bool TSearchSession::RunSearch(const std::string& base)
{
    try {
        m_searcher.RunWalk(m_search, base, m_live);
        return true;
    } catch (const TKvError& error) {
        m_error = TWalkError { error.TypeName(), error.what() };
    } catch (const std::exception& error) {
        m_error = TWalkError { demangledTypeName(error), error.what() };
    }
    return false;
}

std::vector<int> TSearchSession::OrderClicks() const
{
    if (m_search.NewestFirst)
        return { colModified };
    return {};
}

} // namespace kelvane
