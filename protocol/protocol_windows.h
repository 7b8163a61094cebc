// The Windows forms of the protocol code: the main screen's size as the
// system reports it, and feature reports through an open HID interface.
#pragma once

#include <windows.h>

#include "protocol/reports.h"
#include "protocol/screen_ratio.h"

// The primary display's aspect-ratio pair, integer form (GetSystemMetrics).
AspectRatioPair getSmallestScreenAspectRatio();

// HidD_SetFeature and HidD_GetFeature of the system's hid.dll
// (system_hid_windows.h) on a handle opened for reading and writing, 33 bytes
// each.
ReportTransport hidFeatureTransport(HANDLE device);
