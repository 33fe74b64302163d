#pragma once

namespace kelvane {

/// Starts the window application: creates the windows in their start-up order and runs the event loop.
/// Returns the process exit code.
int RunApplication(int argc, char* argv[]);

} // namespace kelvane
