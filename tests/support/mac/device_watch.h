// A descriptor that becomes readable when the services folder changes.
#pragma once

#include <string>

// -1 when the folder cannot be watched.
int deviceWatchOpen(const std::string& servicesFolder);
// Reads away what is pending, so that poll() blocks again.
void deviceWatchDrain(int fd);
