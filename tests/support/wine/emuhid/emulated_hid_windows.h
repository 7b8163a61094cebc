// What the emulated hid.dll and setupapi.dll share: where the emulated
// interfaces live and the call log that tests read.
//
// The folder named by KESTRIN_EMULATED_HID (a Unix path, reached through
// Wine's Z: drive, or a Windows path) holds:
//   interfaces       the attached interfaces, in enumeration order, one per
//                    line: NAME [enum-fails] [detail-fails]
//   NAME             the receiver behind interface NAME, in the model's text
//                    form; a folder of that name instead cannot be opened,
//                    which is how a receiver that does not open is emulated
//   classdevs-fails  when present, the device information set is refused
//   calls            the log the emulated DLLs append to, one call per line
#pragma once

#include <windows.h>

#include <string>

// The HID device interface class, {4d1e55b2-f16f-11cf-88cb-001111000030}.
extern const GUID kEmulatedHidClass;

// The folder as a Windows path without a trailing separator; empty when the
// variable is not set (then no HID interface is present).
std::wstring emulatedHidFolder();

// Appends one line (a line end is added) to the folder's call log.
void emulatedHidLog(const char* format, ...);

// Whole contents of a file by name; false if it cannot be read.
bool emulatedHidReadFile(const std::wstring& path, std::string& text);
