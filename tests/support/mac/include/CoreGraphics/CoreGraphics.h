// Stand-in: the display geometry and reconfiguration calls of CoreGraphics.
// The main display's size is whatever the stand-in's device folder says at the
// moment of the call; a new size written there is a reconfiguration.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__LP64__) && __LP64__
typedef double CGFloat;
#else
typedef float CGFloat;
#endif

typedef struct CGPoint {
    CGFloat x;
    CGFloat y;
} CGPoint;
typedef struct CGSize {
    CGFloat width;
    CGFloat height;
} CGSize;
typedef struct CGRect {
    CGPoint origin;
    CGSize size;
} CGRect;

typedef uint32_t CGDirectDisplayID;

CGDirectDisplayID CGMainDisplayID(void);
CGRect CGDisplayBounds(CGDirectDisplayID display);

typedef int32_t CGError;
enum {
    kCGErrorSuccess = 0,
    kCGErrorFailure = 1000,
    kCGErrorIllegalArgument = 1001,
};

// Display reconfiguration: each registered callback is called once per
// affected display before a change (with kCGDisplayBeginConfigurationFlag)
// and once after it (with the flags that say what changed), from the run loop
// of the thread that registered it.
typedef uint32_t CGDisplayChangeSummaryFlags;
enum {
    kCGDisplayBeginConfigurationFlag = 1u << 0,
    kCGDisplayMovedFlag = 1u << 1,
    kCGDisplaySetMainFlag = 1u << 2,
    kCGDisplaySetModeFlag = 1u << 3,
    kCGDisplayAddFlag = 1u << 4,
    kCGDisplayRemoveFlag = 1u << 5,
    kCGDisplayEnabledFlag = 1u << 8,
    kCGDisplayDisabledFlag = 1u << 9,
    kCGDisplayMirrorFlag = 1u << 10,
    kCGDisplayUnMirrorFlag = 1u << 11,
    kCGDisplayDesktopShapeChangedFlag = 1u << 12,
};
typedef void (*CGDisplayReconfigurationCallBack)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                 void* userInfo);
CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);

#ifdef __cplusplus
}
#endif
