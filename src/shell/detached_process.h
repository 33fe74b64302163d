#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// The program `name` as execvp would find it: `name` itself when it holds a "/", else the first
/// "<folder>/<name>" of $PATH (an empty entry being the working folder). Only an executable regular file counts.
/// Returns the empty string when there is none.
std::string FindExecutable(std::string_view name);

/// Starts the program at `program` (a path; $PATH is not searched) with argv[0] = `program` and `arguments` after
/// it, each passed byte for byte, so a name that is not UTF-8 or holds blanks, quotes or line breaks arrives as one
/// unchanged argument. No shell is involved. The program runs detached, in a session of its own, and is never our
/// child (it leaves no zombie behind). Returns false when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kelvane
