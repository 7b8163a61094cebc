// Small helpers shared by the Windows test programs that run under Wine.
#pragma once

#include <windows.h>

#include <string>

// The registry view of the programs under test: the one of this build's word
// size, which is what a program that asks for no view reads.
constexpr REGSAM kProgramView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
// The view of the other word size, where the programs under test never look.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// One check: prints "ok   WHAT" or "FAIL WHAT" at once and counts the failures
// in gFailures.
extern int gFailures;
void check(bool ok, const std::string& what);

// UTF-8 form of a wide text, for messages.
std::string narrow(const std::wstring& text);

// A path given with forward slashes (as CTest passes it) in the Windows form
// with backslashes, so that exact command lines can be compared.
std::wstring windowsPath(const wchar_t* path);

// The running program's folder, with its trailing backslash.
std::wstring binFolder();

bool fileExists(const std::wstring& path);

// The whole file; false when it cannot be opened.
bool readWholeFile(const std::wstring& path, std::string& bytes);
// The whole file; empty when it cannot be opened.
std::string readFile(const std::wstring& path);
// Creates the file anew with these bytes; true when all were written.
bool writeFile(const std::wstring& path, const std::string& data);

// Creates the folder and every missing folder above it (a path like C:\a\b).
void makeFolders(const std::wstring& path);

// Polls for a file for up to the given time; true once it exists.
bool waitForFile(const std::wstring& path, DWORD milliseconds);

std::wstring windowText(HWND window);
std::wstring className(HWND window);

// The agent's process as seen from outside it: the process that owns the
// agent's window (class "Sendrel") and the number of handles it holds, from
// the system's list of every open handle (NtQuerySystemInformation,
// SystemExtendedHandleInformation), which Wine answers from the wineserver's
// handle tables. GetProcessHandleCount would be the plain way, but Wine 8
// answers it with 0 for every process. False when there is no agent or the
// list cannot be read.
struct ProcessStats {
    DWORD processId = 0;
    DWORD handles = 0;
};
bool agentProcessStats(ProcessStats& stats);
