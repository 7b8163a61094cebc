#include "arguments.h"

#include <cstring>

const char kAgentUsage[] =
    "usage: Orvane [--follow-screen]\n"
    "\n"
    "Keeps the pen receivers attached to this Mac configured: each one attached\n"
    "when Orvane starts, and each one plugged in later, is sent the main display's\n"
    "aspect ratio and digitizer mode, both read back and checked. One Orvane runs\n"
    "per machine; SIGINT or SIGTERM ends it. Diagnostics go to standard output.\n"
    "\n"
    "  --follow-screen  also configure every attached receiver again when the\n"
    "                   displays are reconfigured and the main display's aspect\n"
    "                   ratio changes (another screen, another resolution), and\n"
    "                   when the Mac has woken from sleep\n"
    "  --help, -h       show this text and exit\n";

AgentArguments readAgentArguments(int argc, const char* const argv[])
{
    AgentArguments arguments;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--follow-screen") == 0)
            arguments.followScreen = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            arguments.showHelp = true;
        else
            arguments.unknown.push_back(argv[i]);
    }
    return arguments;
}
