#pragma once

namespace kelvane {

/// The command-line front end: `kelvane --cli --base DIR [--masks TEXT] [--no-subfolders] [--no-files]
/// [--no-folders]`. Prints the title row and one TAB-separated line per result to stdout, the count and the time
/// to stderr. Returns 0 when the search ran, 2 for bad arguments or an invalid mask.
int RunCommandLine(int argc, char* argv[]);

} // namespace kelvane
