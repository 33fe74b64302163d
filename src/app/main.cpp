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

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cli") == 0)
            return kelvane::RunCommandLine(argc, argv);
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
