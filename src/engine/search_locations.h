#pragma once

#include <functional>
#include <string>

#include "engine/search_request.h"

namespace kelvane {

/// This system's folders that change how a search in them runs (Recent, the Internet cache, the Desktop and the
/// Start menu with their shared counterparts), with `officeRecent` as the Office recent folder ("" for none).
TSearchLocations SystemSearchLocations(const std::string& officeRecent);

/// The same with each special folder taken from `specialFolder` (a CSIDL number to its path, as
/// GetSpecialFolderPath gives it).
TSearchLocations SystemSearchLocations(
    const std::string& officeRecent, const std::function<std::string(int csidl)>& specialFolder);

} // namespace kelvane
