// The emulated hid.dll: feature reports go to the receiver model kept in the
// file that the handle is open on. Each call reads the receiver's state from
// the handle, lets the model answer, and writes the state back, so the file
// always holds the last settings and every report received, byte for byte.
// A request the system would refuse before it reaches the device (no handle,
// no buffer, a length shorter than the receiver's feature report, a report ID
// the receiver does not have) fails with the system's error, reaches no
// receiver and is logged with an outcome that starts with "invalid", which the
// tests look for. A longer buffer is taken, and only the report's 33 bytes of
// it are sent or filled.
//
// The interface a handle is open on must still be in the folder's list of
// attached interfaces: once it has left the list (unplugged, or pulled out
// by its own option below) every call on a handle still open on it fails
// with ERROR_DEVICE_NOT_CONNECTED, as Windows fails the calls on a handle to
// a device that has been surprise-removed (the handle stays to be closed).
// Two options of the interface's line change how the receiver behind it
// answers:
//   pull-after=N  once N feature calls have been answered (every report the
//                 receiver was offered and every read-back counts), the
//                 receiver is pulled out: its line leaves the list
//   hang=MS       the receiver never answers: each feature call waits MS
//                 milliseconds and then fails with ERROR_SEM_TIMEOUT, as the
//                 USB stack gives up a control transfer after its own time
//                 (5 s on Windows); the receiver sees nothing
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <sstream>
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

// What is wrong with a feature request before any device sees it, or null,
// and the error the system gives for it. The buffer holds the report ID in
// byte 0 and must hold at least the receiver's feature report (its ID and 32
// bytes); a longer one is taken, and only the report's length of it is sent
// or filled, as Windows does.
struct RequestFault {
    const char* outcome;
    DWORD error;
};

RequestFault featureRequestFault(const void* buffer, ULONG length, DWORD noBufferError)
{
    if (buffer == nullptr)
        return {"invalid-buffer", noBufferError};
    if (length < kReportLength)
        return {"invalid-length", ERROR_INVALID_PARAMETER};
    if (static_cast<const uint8_t*>(buffer)[0] != kReportId)
        return {"invalid-report-id", ERROR_INVALID_PARAMETER};
    return {nullptr, ERROR_SUCCESS};
}

std::string narrowName(const std::wstring& name)
{
    return std::string(name.begin(), name.end());  // interface names are ASCII
}

// The name of the interface a handle is open on: the last part of its path.
std::wstring interfaceOfHandle(HANDLE handle)
{
    wchar_t path[1024];
    const DWORD n = GetFinalPathNameByHandleW(handle, path, 1024, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 1024)
        return std::wstring();
    const wchar_t* last = std::wcsrchr(path, L'\\');
    return last != nullptr ? std::wstring(last + 1) : std::wstring(path);
}

struct InterfaceLine {
    bool listed = false;
    unsigned long pullAfter = 0;
    unsigned long hangMs = 0;
};

// The interface's line in the list, and the options it holds.
InterfaceLine interfaceLine(const std::wstring& name)
{
    InterfaceLine found;
    std::string text;
    const std::wstring folder = emulatedHidFolder();
    if (name.empty() || folder.empty() || !emulatedHidReadFile(folder + L"\\interfaces", text))
        return found;
    const std::string wanted = narrowName(name);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || _stricmp(word.c_str(), wanted.c_str()) != 0)
            continue;
        found.listed = true;
        while (words >> word) {
            if (word.compare(0, 11, "pull-after=") == 0)
                found.pullAfter = std::strtoul(word.c_str() + 11, nullptr, 10);
            else if (word.compare(0, 5, "hang=") == 0)
                found.hangMs = std::strtoul(word.c_str() + 5, nullptr, 10);
        }
    }
    return found;
}

// Takes the interface's line out of the list, as emuhid.sh detach does.
void pullOut(const std::wstring& name)
{
    const std::wstring folder = emulatedHidFolder();
    std::string text, kept;
    if (!emulatedHidReadFile(folder + L"\\interfaces", text))
        return;
    const std::string unwanted = narrowName(name);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if ((words >> word) && _stricmp(word.c_str(), unwanted.c_str()) == 0)
            continue;
        kept += line + "\n";
    }
    const std::wstring temporary = folder + L"\\interfaces.pulling";
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, kept.data(), static_cast<DWORD>(kept.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(temporary.c_str(), (folder + L"\\interfaces").c_str(), MOVEFILE_REPLACE_EXISTING);
}

// One feature call: the receiver's state is read from the handle, the model
// answers (unless the request itself is invalid), the state is written back,
// and the outcome is logged under the call's name.
template <typename Answer>
BOOLEAN answerFeatureCall(HANDLE handle, const char* call, const void* buffer, ULONG length, DWORD noBufferError,
                          Answer answer)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        emulatedHidLog("%s length=%lu -> invalid-handle", call, length);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::wstring name = interfaceOfHandle(handle);
    const InterfaceLine line = interfaceLine(name);
    if (!line.listed) {
        emulatedHidLog("%s length=%lu -> gone", call, length);
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (line.hangMs != 0) {
        Sleep(line.hangMs);
        emulatedHidLog("%s length=%lu -> timed-out", call, length);
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
    }
    ReceiverState state;
    if (!loadReceiver(handle, state)) {
        emulatedHidLog("%s length=%lu -> not-a-receiver", call, length);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const RequestFault fault = featureRequestFault(buffer, length, noBufferError);
    if (fault.outcome != nullptr) {
        emulatedHidLog("%s length=%lu -> %s", call, length, fault.outcome);
        SetLastError(fault.error);
        return FALSE;
    }
    const bool answered = answer(state);
    if (!storeReceiver(handle, state)) {
        emulatedHidLog("%s length=%lu -> store-failed", call, length);
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    emulatedHidLog("%s length=%lu -> %s", call, length, answered ? "ok" : "refused");
    if (line.pullAfter != 0 && state.received.size() + state.readBacks >= line.pullAfter) {
        pullOut(name);
        emulatedHidLog("pulled out after %lu calls", line.pullAfter);
    }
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
    // The system writes through the pointer unchecked; here a null one is
    // logged instead of crashing the caller.
    if (guid == nullptr) {
        emulatedHidLog("hidguid -> invalid-pointer");
        return;
    }
    *guid = kEmulatedHidClass;
    emulatedHidLog("hidguid -> ok");
}

__declspec(dllexport) BOOLEAN WINAPI HidD_SetFeature(HANDLE handle, void* report, ULONG length)
{
    // A buffer it cannot read fails as the system's probe of it does.
    return answerFeatureCall(handle, "setfeature", report, length, ERROR_NOACCESS, [&](ReceiverState& state) {
        return receiverAcceptReport(state, static_cast<const uint8_t*>(report), kReportLength);
    });
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE handle, void* buffer, ULONG length)
{
    // The caller names the report it wants in byte 0; the receiver has only 0x80.
    return answerFeatureCall(handle, "getfeature", buffer, length, ERROR_INVALID_USER_BUFFER, [&](ReceiverState& state) {
        return receiverReadBack(state, static_cast<uint8_t*>(buffer), kReportLength);
    });
}

}  // extern "C"
