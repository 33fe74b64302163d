#pragma once

#include <memory>

namespace kelvane {

class TForm1;
class TForm2;
class TForm5;
class TForm6;

/// The application's windows: the main window, and the Filter, Options and About windows that are its children
/// (they go with it).
struct TApplicationWindows {
    std::unique_ptr<TForm1> Main;
    TForm5* Filter = nullptr;
    TForm6* Options = nullptr;
    TForm2* About = nullptr;

    TApplicationWindows();
    TApplicationWindows(TApplicationWindows&&) noexcept;
    TApplicationWindows& operator=(TApplicationWindows&&) noexcept;
    ~TApplicationWindows();
};

/// Makes the application's windows in their start-up order and connects them: the main window (which restores its
/// settings), then the Filter, Options (which restores its own, and then the main window's request texts) and
/// About windows, hidden. Needs the application object; nothing is shown yet.
TApplicationWindows CreateApplicationWindows();

/// Starts the window application: creates the windows in their start-up order and runs the event loop.
/// Returns the process exit code.
int RunApplication(int argc, char* argv[]);

} // namespace kelvane
