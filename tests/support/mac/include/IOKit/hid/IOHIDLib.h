// Stand-in: the HID device interface reached through IOKit's plug-in bridge.
// Only the operations the agent uses are in the function table.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDKeys.h>

#ifdef __cplusplus
extern "C" {
#endif

// FA12FA38-6F1A-11D4-BA0C-0005028F18D5
#define kIOHIDDeviceUserClientTypeID                                                                       \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xFA, 0x12, 0xFA, 0x38, 0x6F, 0x1A, 0x11, 0xD4, 0xBA, 0x0C, 0x00, \
                                   0x05, 0x02, 0x8F, 0x18, 0xD5)
// 78BD420C-6F14-11D4-9474-0005028F18D5
#define kIOHIDDeviceInterfaceID                                                                            \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x78, 0xBD, 0x42, 0x0C, 0x6F, 0x14, 0x11, 0xD4, 0x94, 0x74, 0x00, \
                                   0x05, 0x02, 0x8F, 0x18, 0xD5)

typedef void (*IOHIDReportCallbackFunction)(void* target, IOReturn result, void* refcon, void* sender,
                                            UInt32 bufferSize);

typedef struct IOHIDDeviceInterface122 {
    IUNKNOWN_C_GUTS;
    IOReturn (*open)(void* self, IOOptionBits options);
    IOReturn (*close)(void* self);
    IOReturn (*setReport)(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                          UInt32 reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                          void* callbackTarget, void* callbackRefcon);
    IOReturn (*getReport)(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                          UInt32* reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                          void* callbackTarget, void* callbackRefcon);
} IOHIDDeviceInterface122;

#ifdef __cplusplus
}
#endif
