// What the measuring programs against the real Orvane (orvane_perf,
// orvane_soak) share: a monotonic clock, waiting for a condition, and a
// process's figures from /proc.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Milliseconds on the monotonic clock.
double nowMs();

// Looks at the condition every 0.2 ms until it holds or timeoutMs have
// passed; whether it held at the last look.
bool waitFor(const std::function<bool()>& condition, double timeoutMs);

// The number after "FIELD:" in /proc/PID/status (VmRSS in kB, the context
// switch counts); -1 when there is no such line.
long statusField(pid_t pid, const std::string& field);
