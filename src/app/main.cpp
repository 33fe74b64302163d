#include <cstring>

#include "app/cli.h"
#include "ui/application.h"

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cli") == 0)
            return kelvane::RunCommandLine(argc, argv);
    }
    return kelvane::RunApplication(argc, argv);
}
