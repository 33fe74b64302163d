/*
 * Applies NeedsWideApiFor to the encoding that SystemTextEncodingName reports at each call.
 */
#include "shell/code_page.h"

#include "content/system_code_page.h"
#include "content/text_encoding.h"

namespace kelvane {

bool NeedsWideApi(std::string_view text)
{
    return NeedsWideApiFor(text, SystemTextEncodingName());
}

} // namespace kelvane
