// The Mac forms of the protocol code: the main display's bounds as
// CoreGraphics reports them, and synchronous output and input reports through
// an open IOKit HID device interface.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/hid/IOHIDLib.h>

#include "protocol/reports.h"
#include "protocol/screen_ratio.h"

// The main display's bounds with their size replaced by the aspect-ratio pair,
// single-precision form (the fractions are kept until a report is built).
CGRect getSmallestScreenAspectRatio(void);

// setReport with output reports, getReport with input reports (33-byte
// length in and not examined afterwards), report ID 128, 100 ms each.
ReportTransport hidOutputReportTransport(IOHIDDeviceInterface122** hidDeviceInterface);
