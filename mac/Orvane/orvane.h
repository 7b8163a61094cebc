// Orvane, the Mac device agent: declarations shared by its files and by the
// Mac forms of the protocol code.
//
// The names of its procedures and every line it prints are kept exactly as
// the agent has always had them, misspellings included ("Digitaizer",
// "Termanite", "Maching"), because logs, people and the other agents' code
// rely on them.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/IOMessage.h>
#include <IOKit/hid/IOHIDKeys.h>
#include <IOKit/hid/IOHIDLib.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

#include "protocol/protocol_mac.h"

#include <semaphore.h>
#include <signal.h>
#include <stdint.h>

// Process-wide state (main_mac.cpp).
extern sem_t* my_semaphore;
extern IONotificationPortRef gNotifyPort;
extern io_iterator_t gAddedIterKestrin;
extern io_iterator_t gTerminateIterKestrin;
extern io_iterator_t gAddedIterMorvale;
extern io_iterator_t gTerminateIterMorvale;
// Set by the signal handler; the main thread ends the agent when it sees it.
extern volatile sig_atomic_t gEndRequested;

int createMachingDictionaryWithVIDPID(CFMutableDictionaryRef* matchingDictionary, SInt32 vendorID, SInt32 productID);
void SignalHandler(int sigraised);

// Device arrival and configuration (device_arrival_mac.cpp).
void ourHIDDeviceAdded(void* refCon, io_iterator_t iterator);
void ourHIDDeviceTermanite(void* refCon, io_iterator_t iterator);
int checkVID_PID(CFNumberRef vendorID, CFNumberRef productID);
int createHIDDeviceInterface(io_object_t hidDevice, IOHIDDeviceInterface122*** hidDeviceInterface);

// The two report operations (reports_mac.cpp); the aspect-ratio pair comes
// from getSmallestScreenAspectRatio (protocol/protocol_mac.h) at each call.
int sendAspectRatioReport(IOHIDDeviceInterface122** hidDeviceInterface);
int sendDigitaizerOrMouseReport(IOHIDDeviceInterface122** hidDeviceInterface, int mode);

// Following the screen and sleep (follow_screen_mac.cpp), with --follow-screen.
extern int gFollowScreen;
extern int gDisplayCallbackRegistered;
extern io_connect_t gRootPowerPort;
extern IONotificationPortRef gPowerNotifyPort;
extern io_object_t gPowerNotifier;
// The aspect-ratio pair (report bytes) of the last pass over the attached receivers.
extern uint8_t gFollowedWidth;
extern uint8_t gFollowedHeight;

void startFollowingScreen(void);
void stopFollowingScreen(void);
// Every attached receiver, model by model, handled as an arrival.
void configureAttachedReceivers(void);
void ourDisplayReconfigured(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* userInfo);
void ourSystemPowerMessage(void* refCon, io_service_t service, natural_t messageType, void* messageArgument);
