#pragma once

namespace kelvane {

/// The command-line front end (`kelvane-cli`, also `kelvane --cli`): `--base DIR [--masks TEXT] [--no-subfolders] [--no-files]
/// [--no-folders] [--text TEXT [--case-sensitive] [--try-utf8]]`. Prints the title row and one TAB-separated line
/// per result to stdout (with --text the preview of the first hit ends each line), the count and the time to
/// stderr. Returns 0 when the search ran, 2 for bad arguments or an invalid mask. A text longer than 524288 bytes
/// is refused with "Exception. Buffer too small." on stderr, and the search runs without it.
int RunCommandLine(int argc, char* argv[]);

} // namespace kelvane
