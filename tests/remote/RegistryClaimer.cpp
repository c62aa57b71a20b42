// Helper process for the registry tests: claims the first port of its
// arguments that the registry grants, prints it (or "none"), keeps the claim
// while its standard input stays open, then releases and exits.
#include "remote/PortRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    qvr::PortRegistry registry;
    int won = 0;
    for (int i = 1; i < argc && won == 0; ++i)
        if (const int port = std::atoi (argv[i]); registry.claim (port, "Claimer"))
            won = port;

    if (won != 0)
        std::printf ("%d\n", won);
    else
        std::printf ("none\n");
    std::fflush (stdout);

    char c;
    while (::read (0, &c, 1) > 0) {}
    registry.release();
    return 0;
}
