// Halvex's path rules: where the agent it copies lies, and the command line
// that starts the copy. No platform calls; the program hands the texts in.
#pragma once

#include <string>

// The agent's file name, beside Halvex and in the temporary folder.
constexpr const wchar_t* kAgentFileName = L"Sendrel.exe";

// Halvex's own path with everything from the first case-sensitive occurrence
// of its title (the file name as the shell shows it, with or without the
// extension) replaced by the agent's file name. False, and source untouched,
// when the title does not occur or is empty.
//   E:\Halvex.exe,        "Halvex.exe" or "Halvex"  ->  E:\Sendrel.exe
//   E:\Halvex\Halvex.exe, "Halvex"                  ->  E:\Sendrel.exe
//   E:\Halvex\Halvex.exe, "Halvex.exe"              ->  E:\Halvex\Sendrel.exe
bool agentSourcePath(const std::wstring& ownPath, const std::wstring& title, std::wstring& source);

// The temporary folder (ending with its separator) followed by the agent's
// file name.
std::wstring agentCopyPath(const std::wstring& tempFolder);

// The command line that starts the copy with the argument 1. The program path
// is quoted, so that a temporary folder with blanks cannot start another
// program whose name is a prefix of it:  "D:\Temp\Sendrel.exe" "1"
std::wstring agentCommandLine(const std::wstring& copyPath);
