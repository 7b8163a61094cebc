// Orvane's command line. Without options the agent does exactly what it has
// always done; options add to that.
#pragma once

#include <string>
#include <vector>

struct AgentArguments {
    bool followScreen = false;  // --follow-screen
    bool showHelp = false;      // --help or -h
    std::vector<std::string> unknown;  // ignored, as every argument once was
};

AgentArguments readAgentArguments(int argc, const char* const argv[]);

// What --help prints.
extern const char kAgentUsage[];
