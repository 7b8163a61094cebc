// The emulated hid.dll: feature reports go to the receiver model kept in the
// file that the handle is open on. Each call reads the receiver's state from
// the handle, lets the model answer, and writes the state back, so the file
// always holds the last settings and every report received, byte for byte.
#include <windows.h>

#include <string>

#include "emulated_hid_windows.h"
#include "emulator/receiver_model.h"

namespace {

bool loadReceiver(HANDLE handle, ReceiverState& state)
{
    if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) && got > 0)
        text.append(chunk, got);
    return ok && receiverFromText(text, state);
}

bool storeReceiver(HANDLE handle, const ReceiverState& state)
{
    const std::string text = receiverToText(state);
    DWORD written = 0;
    return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && SetEndOfFile(handle);
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI HidD_GetHidGuid(GUID* guid)
{
    if (guid)
        *guid = kEmulatedHidClass;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_SetFeature(HANDLE handle, void* report, ULONG length)
{
    ReceiverState state;
    if (!loadReceiver(handle, state)) {
        emulatedHidLog("setfeature length=%lu -> not-a-receiver", length);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const bool accepted = receiverAcceptReport(state, static_cast<const uint8_t*>(report), length);
    if (!storeReceiver(handle, state)) {
        emulatedHidLog("setfeature length=%lu -> store-failed", length);
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    emulatedHidLog("setfeature length=%lu -> %s", length, accepted ? "ok" : "refused");
    if (!accepted) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE handle, void* buffer, ULONG length)
{
    ReceiverState state;
    if (!loadReceiver(handle, state)) {
        emulatedHidLog("getfeature length=%lu -> not-a-receiver", length);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // The caller names the report it wants in byte 0; the receiver has only 0x80.
    if (bytes == nullptr || length == 0 || bytes[0] != kReportId) {
        emulatedHidLog("getfeature length=%lu -> unknown-report", length);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool answered = receiverReadBack(state, bytes, length);
    if (!storeReceiver(handle, state)) {
        emulatedHidLog("getfeature length=%lu -> store-failed", length);
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    emulatedHidLog("getfeature length=%lu -> %s", length, answered ? "ok" : "refused");
    if (!answered) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
