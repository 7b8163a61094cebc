// Stand-in: the messages IOKit sends to interest callbacks; only the system
// power messages are defined.
#pragma once

#include <IOKit/IOKitLib.h>

// May the system go to sleep (idle sleep)? Answer with IOAllowPowerChange or
// IOCancelPowerChange.
#define kIOMessageCanSystemSleep ((natural_t)0xe0000270)
// The system goes to sleep; acknowledge with IOAllowPowerChange.
#define kIOMessageSystemWillSleep ((natural_t)0xe0000280)
// A sleep asked about with kIOMessageCanSystemSleep does not happen.
#define kIOMessageSystemWillNotSleep ((natural_t)0xe0000290)
// The system has woken and the devices have power again.
#define kIOMessageSystemHasPoweredOn ((natural_t)0xe0000300)
// The system is waking; devices may not have power yet.
#define kIOMessageSystemWillPowerOn ((natural_t)0xe0000320)
