#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/cli.h"
#include "ui/application.h"

namespace {

bool hasDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The first -h, --help, -V or --version before a "--", or null.
char* helpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        for (const char* option : { "-h", "--help", "-V", "--version" }) {
            if (std::strcmp(argv[i], option) == 0)
                return argv[i];
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cli") == 0)
            return kelvane::CloseStandardOutput(kelvane::RunCommandLine(argc, argv), argv[0]);
    }
    // These answer on standard output and end, with or without a display: a script asking for the version must
    // not get a window.
    if (char* option = helpOrVersion(argc, argv)) {
        char* args[] = { argv[0], option, nullptr };
        return kelvane::CloseStandardOutput(kelvane::RunCommandLine(2, args), argv[0]);
    }
    if (!hasDisplay()) {
        std::fputs("kelvane: no display found (DISPLAY and WAYLAND_DISPLAY are empty); "
                   "the command-line front end works without one:\n",
            stderr);
        char help[] = "--help";
        char* helpArgs[] = { argv[0], help, nullptr };
        kelvane::RunCommandLine(2, helpArgs);
        return 1;
    }
    return kelvane::RunApplication(argc, argv);
}
