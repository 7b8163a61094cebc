// The emulated hid.dll: feature reports go to the receiver model kept in the
// file that the handle is open on. Each call reads the receiver's state from
// the handle, lets the model answer, and writes the state back, so the file
// always holds the last settings and every report received, byte for byte.
#include <windows.h>

#include <string>

#include "emulated_hid_windows.h"
#include "tests/support/receiver/receiver_model.h"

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

// One feature call: the receiver's state is read from the handle, the model
// answers (unless the request itself is invalid), the state is written back,
// and the outcome is logged under the call's name.
template <typename Answer>
BOOLEAN answerFeatureCall(HANDLE handle, const char* call, ULONG length, bool validRequest, Answer answer)
{
    ReceiverState state;
    if (!loadReceiver(handle, state)) {
        emulatedHidLog("%s length=%lu -> not-a-receiver", call, length);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!validRequest) {
        emulatedHidLog("%s length=%lu -> unknown-report", call, length);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool answered = answer(state);
    if (!storeReceiver(handle, state)) {
        emulatedHidLog("%s length=%lu -> store-failed", call, length);
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    emulatedHidLog("%s length=%lu -> %s", call, length, answered ? "ok" : "refused");
    if (!answered) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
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
    return answerFeatureCall(handle, "setfeature", length, true, [&](ReceiverState& state) {
        return receiverAcceptReport(state, static_cast<const uint8_t*>(report), length);
    });
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE handle, void* buffer, ULONG length)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // The caller names the report it wants in byte 0; the receiver has only 0x80.
    const bool knownReport = bytes != nullptr && length != 0 && bytes[0] == kReportId;
    return answerFeatureCall(handle, "getfeature", length, knownReport,
                             [&](ReceiverState& state) { return receiverReadBack(state, bytes, length); });
}

}  // extern "C"
