#pragma once

#include <string_view>

#include "content/system_code_page.h"

namespace kelvane {

/// True when the UTF-8 `text` does not survive the round trip through the system code page unchanged.
bool NeedsWideApi(std::string_view text);

} // namespace kelvane
