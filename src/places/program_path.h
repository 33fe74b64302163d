#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// True when `path` names (through links) a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

/// The program `name` as execvp would find it: `name` itself when it holds a "/", else the first
/// "<folder>/<name>" of $PATH (an empty entry being the working folder; a folder's trailing "/" is not doubled).
/// When PATH is unset, the system's default search path is used (confstr(_CS_PATH), "/bin:/usr/bin" with the GNU
/// C library): the path a POSIX shell and the C library's execvp search then, so that a program found here is one
/// that would start. Only an executable regular file counts. Returns the empty string when there is none.
std::string FindExecutable(std::string_view name);

} // namespace kelvane
