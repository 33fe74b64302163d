#pragma once

#include <string>
#include <string_view>

namespace kelvane::cli {

/// The text of --help: every option, the output of each mode, the exit statuses and the environment.
std::string_view HelpText();

/// The text of --version: the product's name and version, and a line end.
std::string VersionText();

} // namespace kelvane::cli
