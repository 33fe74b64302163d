#include "app/cli.h"

// The command-line front end on its own: no window toolkit is loaded, so a search starts as fast as find does.
int main(int argc, char* argv[])
{
    return kelvane::RunCommandLine(argc, argv);
}
