// quelvintinout: the loopback self-test of the two optical channels.
// It takes no command line and ends with status -1 on every path.
#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"

int main()
{
    ReadConfig();
    ConPrintf("Don't FORGET to program FPGA\n\n");
    if (OpenDevices() != 0)
        std::exit(-1);
    PrintHandles();
    PrintIdentification();
    LinkSync();
    MainLoop();
    std::exit(-1);
}
