// The viewer starter's fixed launch settings and the texts it builds from its
// own folder: the Java runtime's parameters and the native viewer's command
// line. Also the opt-in start log. No platform calls.
#pragma once

#include <cstddef>
#include <cstdio>

struct LaunchSettings {
    const wchar_t* JarName;
    const wchar_t* JvmOption;
    const wchar_t* MinimumVersion;
    const wchar_t* SkipRuntimeSearch;
    const wchar_t* AcceptNewerVersions;
    const wchar_t* WaitForViewer;
    const wchar_t* WaitPermitted;
};

// The values every launch uses: search the registry, accept newer runtimes,
// do not wait for the viewer.
LaunchSettings fixedLaunchSettings();

// A switch is on only when its text is "1".
bool switchOn(const wchar_t* value);

constexpr const wchar_t* kJavaRuntimeProgram = L"javaw.exe";
constexpr const char* kStartLogFile = "jestartlog.txt";
constexpr const char* kStartLogLine = "Logging started.";

// The three texts below are written, with their terminating zero, into a
// buffer of the caller's with room for capacity characters. Each function
// returns false when its text does not fit; the buffer then holds no usable
// text. With the fixed launch settings the two launch texts are at most
// kLaunchTextExtra characters longer than the module folder.
constexpr size_t kLaunchTextExtra = 48;

// The executable's full path cut right after its last backslash (empty when
// there is none): D:\Tools\Notes\Lumora.exe -> D:\Tools\Notes\ .
bool moduleFolderOf(const wchar_t* modulePath, wchar_t* folder, size_t capacity);

// -Xmx256m -jar "D:\Tools\Notes\Resources\ScrivaneJava.jar"
bool javaViewerParameters(const LaunchSettings& settings, const wchar_t* moduleFolder, wchar_t* parameters,
                          size_t capacity);

// "D:\Tools\Notes\\Resources\ScrivaneViewer.exe": the folder keeps its final
// backslash and the suffix brings another; Windows reads the pair as one.
bool nativeViewerCommandLine(const wchar_t* moduleFolder, wchar_t* commandLine, size_t capacity);

// The start log is switched on by creating the file beforehand: only when it
// can be opened for reading is it reopened for writing (in text mode, which
// empties it). Returns the open stream or null; a missing file stays missing.
FILE* openStartLog(const char* fileName);

// Writes the text and a line end when the log is open; nothing otherwise.
void WriteStartLogLine(FILE* log, const char* text);
