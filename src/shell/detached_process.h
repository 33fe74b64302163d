#pragma once

#include <string>
#include <vector>

namespace kelvane {

/// Starts the program at `program` (a path; $PATH is not searched, FindExecutable finds a program there) with
/// argv[0] = `program` and `arguments` after it, each passed byte for byte, so a name that is not UTF-8 or holds
/// blanks, quotes or line breaks arrives as one unchanged argument. No shell is involved. The program runs
/// detached, in a session of its own, and is never our child (it leaves no zombie behind). Returns false when it
/// could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kelvane
