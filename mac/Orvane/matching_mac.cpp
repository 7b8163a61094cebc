// The matching dictionary that describes one receiver model to IOKit.
#include "orvane.h"

int createMachingDictionaryWithVIDPID(CFMutableDictionaryRef* matchingDictionary, SInt32 vendorID, SInt32 productID)
{
    *matchingDictionary = IOServiceMatching("IOHIDDevice");
    if (*matchingDictionary == NULL)
        return 0;

    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &vendorID);
    CFDictionarySetValue(*matchingDictionary, CFSTR(kIOHIDVendorIDKey), number);
    CFRelease(number);

    number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &productID);
    CFDictionarySetValue(*matchingDictionary, CFSTR(kIOHIDProductIDKey), number);
    CFRelease(number);
    return 1;
}
