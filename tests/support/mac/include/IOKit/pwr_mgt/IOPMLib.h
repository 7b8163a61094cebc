// Stand-in: system power notifications of IOKit's power management. The
// messages (IOKit/IOMessage.h) arrive through the notification port that the
// registration hands out, once its run-loop source is on a run loop.
#pragma once

#include <stdint.h>

#include <IOKit/IOKitLib.h>
#include <IOKit/IOMessage.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns the connection to the root power domain (MACH_PORT_NULL on failure),
// a new notification port and the notifier. The caller ends the registration
// with IODeregisterForSystemPower, IOServiceClose of the connection and
// IONotificationPortDestroy of the port.
io_connect_t IORegisterForSystemPower(void* refcon, IONotificationPortRef* thePortRef,
                                      IOServiceInterestCallback callback, io_object_t* notifier);
IOReturn IODeregisterForSystemPower(io_object_t* notifier);
// Answers to kIOMessageCanSystemSleep and kIOMessageSystemWillSleep; the
// notification ID is the message's argument.
IOReturn IOAllowPowerChange(io_connect_t kernelPort, intptr_t notificationID);
IOReturn IOCancelPowerChange(io_connect_t kernelPort, intptr_t notificationID);

#ifdef __cplusplus
}
#endif
