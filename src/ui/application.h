#pragma once

#include <memory>

namespace kelvane {

class TForm1;

/// Makes the application's windows in their start-up order: the main window (which restores its settings), then
/// the Filter, Options (which restores its own and then the main window's request texts) and About windows,
/// hidden and owned by the main window. Needs the application object; nothing is shown yet.
std::unique_ptr<TForm1> CreateApplicationWindows();

/// Starts the window application: creates the windows in their start-up order and runs the event loop.
/// Returns the process exit code.
int RunApplication(int argc, char* argv[]);

} // namespace kelvane
