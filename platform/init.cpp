/*
 * init.cpp --
 *
 *	Process start-up on the host.
 */

#include <csignal>

#include "platform/platform.h"

void ZolpInitPlatform(void)
{
    /* The file-name style of the file-name layer is set here too, once
     * that layer exists. */
    std::signal(SIGPIPE, SIG_IGN);
}
