// With --follow-screen the agent also keeps the attached receivers right when
// the machine changes under them. A display reconfiguration that gives the
// main display another aspect-ratio pair, and a wake from sleep (after which a
// receiver may be back in its power-on settings), configure every attached
// receiver again. The agent keeps nothing per receiver, so it asks IOKit for
// the attached ones each time and handles them exactly as arrivals.
#include "orvane.h"
#include "receiver_models.h"

#include <stdint.h>
#include <stdio.h>

// The main display's aspect-ratio pair now, as the report bytes.
static void currentScreenPair(uint8_t* width, uint8_t* height)
{
    const CGRect pair = getSmallestScreenAspectRatio();
    *width = aspectRatioByte(static_cast<float>(pair.size.width));
    *height = aspectRatioByte(static_cast<float>(pair.size.height));
}

void configureAttachedReceivers(void)
{
    currentScreenPair(&gFollowedWidth, &gFollowedHeight);
    for (size_t i = 0; i < kReceiverModelCount && !gEndRequested; ++i) {
        CFMutableDictionaryRef matching = NULL;
        if (!createMachingDictionaryWithVIDPID(&matching, kReceiverModels[i].vendorId,
                                               kReceiverModels[i].productId)) {
            printf("%s\n", kReceiverModels[i].dictionaryFailure);
            continue;
        }
        io_iterator_t attached = 0;
        // Consumes the dictionary's reference, whatever the result.
        if (IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &attached) != KERN_SUCCESS || !attached)
            continue;
        ourHIDDeviceAdded(NULL, attached);
        IOObjectRelease(attached);
    }
}

void ourDisplayReconfigured(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* userInfo)
{
    (void)display;
    (void)userInfo;
    // Called before the change as well, and once for every display it
    // touches: only a finished change with a new pair means work.
    if (flags & kCGDisplayBeginConfigurationFlag)
        return;
    uint8_t width = 0, height = 0;
    currentScreenPair(&width, &height);
    if (width == gFollowedWidth && height == gFollowedHeight)
        return;
    printf("Display configuration changed: configuring the attached receivers again.\n");
    configureAttachedReceivers();
}

void ourSystemPowerMessage(void* refCon, io_service_t service, natural_t messageType, void* messageArgument)
{
    (void)refCon;
    (void)service;
    switch (messageType) {
    case kIOMessageCanSystemSleep:
    case kIOMessageSystemWillSleep:
        // The system waits for this answer (up to half a minute) before it
        // sleeps. Nothing here holds sleep back: an exchange never spans two
        // run-loop callbacks.
        IOAllowPowerChange(gRootPowerPort, reinterpret_cast<intptr_t>(messageArgument));
        break;
    case kIOMessageSystemHasPoweredOn:
        if (gEndRequested)
            break;
        printf("Woke from sleep: configuring the attached receivers again.\n");
        configureAttachedReceivers();
        break;
    default:
        break;
    }
}

void startFollowingScreen(void)
{
    currentScreenPair(&gFollowedWidth, &gFollowedHeight);
    if (CGDisplayRegisterReconfigurationCallback(ourDisplayReconfigured, NULL) == kCGErrorSuccess)
        gDisplayCallbackRegistered = 1;
    else
        printf("Could not register for display reconfiguration.\n");

    gRootPowerPort = IORegisterForSystemPower(NULL, &gPowerNotifyPort, ourSystemPowerMessage, &gPowerNotifier);
    if (gRootPowerPort == MACH_PORT_NULL) {
        printf("Could not register for system power notifications.\n");
        return;
    }
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(gPowerNotifyPort),
                       kCFRunLoopDefaultMode);
}

void stopFollowingScreen(void)
{
    if (gDisplayCallbackRegistered) {
        CGDisplayRemoveReconfigurationCallback(ourDisplayReconfigured, NULL);
        gDisplayCallbackRegistered = 0;
    }
    if (gRootPowerPort != MACH_PORT_NULL) {
        IODeregisterForSystemPower(&gPowerNotifier);
        gPowerNotifier = 0;
        IOServiceClose(gRootPowerPort);
        gRootPowerPort = MACH_PORT_NULL;
        IONotificationPortDestroy(gPowerNotifyPort);
        gPowerNotifyPort = NULL;
    }
}
