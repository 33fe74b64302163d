#pragma once

#include <functional>
#include <string>

namespace kelvane {

/// The command-line front end (`kelvane-cli`, also `kelvane --cli`); --help describes its arguments. Writes the
/// results to standard output as the walk finds them (at the end with --sort), the count and the time to
/// standard error. Returns the exit status: 0 when the search ran, 1 when the base folder cannot be searched or
/// standard output cannot be written, 2 for refused arguments or an invalid mask, 130 when SIGINT or SIGTERM
/// stopped it, 141 when standard output was closed.
int RunCommandLine(int argc, char* argv[]);

/// The same with the special folders (the Start menu and its shared counterpart, Recent, ...) taken from
/// `specialFolder`, a CSIDL number to its path as GetSpecialFolderPath gives it, instead of from this system.
int RunCommandLine(int argc, char* argv[], const std::function<std::string(int csidl)>& specialFolder);

/// Closes standard output at the end of a program (`argv0`) that ran RunCommandLine, which returned `status`: a
/// close that fails (a write error seen only then) makes a successful run exit with 1, after a message.
int CloseStandardOutput(int status, const char* argv0);

} // namespace kelvane
