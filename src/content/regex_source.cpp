#include "content/whole_text_matcher.h"

namespace kelvane {

// The regular-expression engine is not part of this build yet: every pattern is refused with a message that says
// so, before anything is searched.
std::shared_ptr<const TWholeTextMatcherSource> CompileRegexSource(std::string_view, bool, bool, std::string* error)
{
    if (error != nullptr)
        *error = "regular expressions are not available in this build";
    return nullptr;
}

} // namespace kelvane
