#pragma once

#include <string>
#include <vector>

// Runs one procedure of the agent for a test (argv[1] is "--driver").
int runDriver(int argc, wchar_t** argv);

// The strings a driver wrote to its result file.
bool readDriverStrings(const wchar_t* path, std::vector<std::wstring>& strings);

// The agent's supported-device list, in list order.
std::vector<std::wstring> supportedDevices();
