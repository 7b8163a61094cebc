// Halvex's path rules: where the agent it copies lies, and the command line
// that starts the copy. No platform calls; the program hands the texts in.
//
// Each text is written, with its terminating zero, into a buffer of the
// caller's with room for capacity characters. A function returns false when
// its text does not fit; the buffer then holds no usable text.
#pragma once

#include <cstddef>

// The agent's file name, beside Halvex and in the temporary folder.
constexpr wchar_t kAgentFileName[] = L"Sendrel.exe";
constexpr size_t kAgentFileNameLength = sizeof kAgentFileName / sizeof kAgentFileName[0] - 1;

// Halvex's own path with everything from the first case-sensitive occurrence
// of its title (the file name as the shell shows it, with or without the
// extension) replaced by the agent's file name. False, and source untouched,
// when the title does not occur or is empty.
//   E:\Halvex.exe,        "Halvex.exe" or "Halvex"  ->  E:\Sendrel.exe
//   E:\Halvex\Halvex.exe, "Halvex"                  ->  E:\Sendrel.exe
//   E:\Halvex\Halvex.exe, "Halvex.exe"              ->  E:\Halvex\Sendrel.exe
bool agentSourcePath(const wchar_t* ownPath, const wchar_t* title, wchar_t* source, size_t capacity);

// The temporary folder (ending with its separator) followed by the agent's
// file name.
bool agentCopyPath(const wchar_t* tempFolder, wchar_t* copy, size_t capacity);

// The command line that starts the copy with the argument 1. The program path
// is quoted, so that a temporary folder with blanks cannot start another
// program whose name is a prefix of it:  "D:\Temp\Sendrel.exe" "1"
// It is kAgentCommandLineExtra characters longer than the copy's path.
bool agentCommandLine(const wchar_t* copyPath, wchar_t* commandLine, size_t capacity);
constexpr size_t kAgentCommandLineExtra = 6;
