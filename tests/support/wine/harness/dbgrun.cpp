// dbgrun: runs a Windows program under the debugger interface and records what
// it writes to the debugger output, exactly, and how it ends.
//
//   dbgrun [--children] [--stdout FILE] LOG PROGRAM [ARGUMENT...]
//
// LOG gets one line per event, written and flushed as it happens:
//   text N "..."   a debugger text of process N, with \n \r \t \\ \" and
//                  \uXXXX (UTF-16 code unit) escapes for everything that is
//                  not printable ASCII, so a line end stays visible
//   exit N CODE    process N ended with exit code CODE (decimal, unsigned)
// N is 0 for PROGRAM and counts up for each process it starts (only with
// --children, which debugs those too: DEBUG_PROCESS instead of
// DEBUG_ONLY_THIS_PROCESS). dbgrun returns when every debugged process has
// ended, with PROGRAM's exit code as its own; 125 when PROGRAM cannot start,
// 126 on a usage error.
//
// PROGRAM's standard handles are dbgrun's own, or with --stdout its standard
// output is FILE (created anew). ARGUMENTs are quoted so that the program's
// CommandLineToArgvW gives them back unchanged. PROGRAM is looked up the way
// CreateProcessW does, which tries dbgrun's own folder first: give a full
// path (Z:\... under Wine) to be sure which program runs.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "debuggee_windows.h"

static HANDLE gLog = INVALID_HANDLE_VALUE;

static void writeLog(const std::string& line)
{
    DWORD written = 0;
    WriteFile(gLog, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    FlushFileBuffers(gLog);
}

static std::string escape(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\n': out += "\\n"; break;
        case L'\r': out += "\\r"; break;
        case L'\t': out += "\\t"; break;
        case L'\\': out += "\\\\"; break;
        case L'"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += char(c);
            } else {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
                out += buffer;
            }
        }
    }
    return out;
}

// Quotes one argument for CommandLineToArgvW.
static std::wstring quoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            backslashes = 0;
        }
        if (c != L'\\')
            out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// Processes are numbered in the order they start, PROGRAM first.
static std::map<DWORD, int> gProcessNumbers;
static int gNextProcessNumber = 0;
static DWORD gFirstExitCode = 0;

static void ourProcessStarted(void*, DWORD processId)
{
    gProcessNumbers[processId] = gNextProcessNumber++;
}

static void ourDebugText(void*, DWORD processId, const std::wstring& text)
{
    writeLog("text " + std::to_string(gProcessNumbers[processId]) + " \"" + escape(text) + "\"\n");
}

static void ourProcessEnded(void*, DWORD processId, DWORD code)
{
    const int number = gProcessNumbers[processId];
    if (number == 0)
        gFirstExitCode = code;
    writeLog("exit " + std::to_string(number) + " " + std::to_string(code) + "\n");
}

static int usage()
{
    std::fprintf(stderr, "usage: dbgrun [--children] [--stdout FILE] LOG PROGRAM [ARGUMENT...]\n");
    return 126;
}

int wmain(int argc, wchar_t** argv)
{
    bool children = false;
    const wchar_t* stdoutFile = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--children")
            children = true;
        else if (a == L"--stdout" && i + 1 < argc)
            stdoutFile = argv[++i];
        else
            break;
    }
    if (argc - i < 2)
        return usage();
    gLog = CreateFileW(argv[i], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (gLog == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "dbgrun: cannot create the log (error %lu)\n", GetLastError());
        return 126;
    }
    std::wstring commandLine;
    for (int k = i + 1; k < argc; ++k) {
        if (!commandLine.empty())
            commandLine += L' ';
        commandLine += quoteArgument(argv[k]);
    }

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE outFile = INVALID_HANDLE_VALUE;
    if (stdoutFile != nullptr) {
        outFile = CreateFileW(stdoutFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (outFile == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "dbgrun: cannot create the output file (error %lu)\n", GetLastError());
            return 126;
        }
    }
    // Hand on our own standard handles (made inheritable copies), or the file.
    auto inheritableCopy = [](HANDLE h) -> HANDLE {
        HANDLE copy = nullptr;
        if (h != nullptr && h != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            return copy;
        return nullptr;
    };
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = outFile != INVALID_HANDLE_VALUE ? outFile : inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));

    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                        children ? DEBUG_PROCESS : DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "dbgrun: cannot start the program (error %lu)\n", GetLastError());
        return 125;
    }
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (h != nullptr)
            CloseHandle(h);
    CloseHandle(process.hThread);

    const DebuggeeEvents events = {nullptr, ourProcessStarted, ourDebugText, ourProcessEnded};
    followDebuggees(events, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(gLog);
    return static_cast<int>(gFirstExitCode);
}
