#include "app/cli.h"

// The command-line front end on its own: no window toolkit is loaded, so a search starts as fast as find does.
int main(int argc, char* argv[])
{
    return kelvane::CloseStandardOutput(kelvane::RunCommandLine(argc, argv), argc > 0 ? argv[0] : nullptr);
}
