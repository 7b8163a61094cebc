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
