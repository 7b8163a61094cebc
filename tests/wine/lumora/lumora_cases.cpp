// End-to-end cases of Lumora.exe under Wine, run from one Windows process so
// that the registry, the files and the started programs are all checked from
// inside Windows.
//
//   lumora_cases launches ROOT
//     For each row of the table: a launcher folder under ROOT with Lumora.exe
//     and a recorder as Resources\ScrivaneViewer.exe, a recorder as javaw.exe
//     in ROOT\jre\bin on the PATH, the Java runtime registrations of the row
//     (in Lumora's own registry view unless the row names the other one), and
//     optionally a start log in the current directory.
//     Lumora is run; the one program it started and its exact command line,
//     the start log and the exit code are checked.
//
//   lumora_cases resources LUMORA.EXE
//     Reads Lumora's resources as data: strings, icon groups and their
//     images, menu, accelerators, manifest and the About box's template.
//
//   lumora_cases timing ROOT N
//     Runs Lumora N times on the Java path and on the native path and prints
//     the time until it ended and until the started program had recorded
//     its command line (median, min, max), for scripts/measure-starters.sh.
//
//   lumora_cases about ROOT READYFILE DONEFILE
//     With a runtime registered but no javaw.exe anywhere, Lumora stays inside
//     the shell's error message box. Meanwhile its window must exist and stay
//     hidden; command 104 sent to it opens the real About box, whose texts,
//     controls and layout are checked. The About box's screen rectangle is
//     written to READYFILE, and the box stays open until DONEFILE exists (the
//     screenshot); then OK closes it, the error box is dismissed and Lumora
//     must end with exit code 0.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support_windows.h"

namespace {

// ---- Java runtime registrations ---------------------------------------------

const wchar_t kJavaKey[] = L"Software\\JavaSoft\\Java Runtime Environment";

struct Version {
    std::wstring name;
    int homeLength;  // characters of "JavaHome"; -1: no such value
};

struct Registrations {
    bool baseKey;
    const wchar_t* currentVersion;  // null: no value
    int currentVersionBytes;        // 0: the text with its terminator; else exactly this many bytes
    std::vector<Version> versions;
    REGSAM view = kProgramView;  // where they are written
};

// Removes the registrations from both views.
void clearRegistrations()
{
    for (const REGSAM view : {kProgramView, kOtherView}) {
        HKEY javaSoft;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\JavaSoft", 0, KEY_ALL_ACCESS | view, &javaSoft) == ERROR_SUCCESS) {
            RegDeleteTreeW(javaSoft, L"Java Runtime Environment");
            RegCloseKey(javaSoft);
        }
    }
}

// Stores a REG_SZ value: the text with its terminator, or exactly the given
// number of bytes of it. The registry adds a terminator that the caller left
// out of the count when one follows the data, so a non-zero unit follows here.
void setString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD bytes = 0)
{
    std::wstring data = text;
    if (bytes == 0)
        bytes = DWORD((text.size() + 1) * sizeof(wchar_t));
    else
        data += L"!!";
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

bool registerRuntimes(const Registrations& r)
{
    clearRegistrations();
    if (!r.baseKey)
        return true;
    HKEY base;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJavaKey, 0, nullptr, 0, KEY_ALL_ACCESS | r.view, nullptr, &base, nullptr) != ERROR_SUCCESS)
        return false;
    if (r.currentVersion)
        setString(base, L"CurrentVersion", r.currentVersion, DWORD(r.currentVersionBytes));
    bool ok = true;
    for (const Version& v : r.versions) {
        HKEY key;
        if (RegCreateKeyExW(base, v.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | r.view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        if (v.homeLength >= 0) {
            std::wstring home = L"C:\\Java\\jre";
            home.resize(size_t(v.homeLength), L'x');
            setString(key, L"JavaHome", home);
        }
        RegCloseKey(key);
    }
    RegCloseKey(base);
    return ok;
}

// ---- Running Lumora ---------------------------------------------------------

// Starts a program with the given current directory; returns the process
// handle (or null).
HANDLE start(const std::wstring& program, const std::wstring& currentDirectory)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, currentDirectory.c_str(), &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the process; returns its exit code, or -1 when it did not end in
// time (it is then ended).
long finish(HANDLE process, DWORD milliseconds)
{
    long code = -1;
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(process, &exitCode);
        code = long(exitCode);
    } else {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    return code;
}

// A launcher folder with Lumora.exe and the native viewer's recorder.
void installLauncher(const std::wstring& folder)
{
    makeFolders(folder + L"Resources");
    CopyFileW((binFolder() + L"Lumora.exe").c_str(), (folder + L"Lumora.exe").c_str(), FALSE);
    CopyFileW((binFolder() + L"cmdline_recorder.exe").c_str(), (folder + L"Resources\\ScrivaneViewer.exe").c_str(), FALSE);
}

enum Started { Native, Java };

struct Case {
    const char* what;
    const wchar_t* launcher;  // folder under ROOT
    Registrations registrations;
    bool startLog;
    Started started;
};

std::vector<Case> launchCases()
{
    const std::wstring name100(L"1.6" + std::wstring(97, L'x'));
    const std::wstring name99(L"1.6" + std::wstring(96, L'x'));
    static const std::wstring current50(L"1.6" + std::wstring(47, L'y'));
    static const std::wstring current51(L"1.6" + std::wstring(48, L'y'));
    return {
        {"no runtime registered", L"plain", {false, nullptr, 0, {}}, false, Native},
        {"only 1.4 versions", L"plain", {true, nullptr, 0, {{L"1.4", 20}, {L"1.4.2_13", 20}}}, true, Native},
        {"1.5 exactly is too old", L"plain", {true, nullptr, 0, {{L"1.5", 20}}}, false, Native},
        {"1.10 sorts before the minimum", L"plain", {true, nullptr, 0, {{L"1.10", 20}}}, false, Native},
        {"1.5.0_11 is newer", L"plain", {true, nullptr, 0, {{L"1.5.0_11", 20}}}, true, Java},
        {"a folder with blanks, Java", L"Program Files\\Kestrin Viewer", {true, nullptr, 0, {{L"1.6", 20}}}, false, Java},
        {"a folder with blanks, native", L"Program Files\\Kestrin Viewer", {false, nullptr, 0, {}}, true, Native},
        {"stops at CurrentVersion before a version without home", L"plain",
         {true, L"1.6", 0, {{L"1.5.0_11", 20}, {L"1.6", 20}, {L"1.6.0_03", -1}}}, false, Java},
        {"without CurrentVersion the highest is chosen, and it has no home", L"plain",
         {true, nullptr, 0, {{L"1.5.0_11", 20}, {L"1.6", 20}, {L"1.6.0_03", -1}}}, false, Native},
        {"without CurrentVersion the highest is chosen, with its home", L"plain",
         {true, nullptr, 0, {{L"1.5.0_11", 20}, {L"1.6", 20}, {L"1.6.0_03", 20}}}, false, Java},
        {"no going back to an earlier version with a home", L"plain",
         {true, nullptr, 0, {{L"1.6", 20}, {L"1.7", -1}}}, false, Native},
        {"JavaHome of 99 characters", L"plain", {true, nullptr, 0, {{L"1.6", 99}}}, false, Java},
        {"JavaHome of 100 characters is unreadable", L"plain", {true, nullptr, 0, {{L"1.6", 100}}}, false, Native},
        {"a version key name of 99 characters is examined", L"plain",
         {true, nullptr, 0, {{L"1.5.0_11", 20}, {name99, 20}}}, false, Java},
        {"a name of 100 characters ends the search before 1.7", L"plain",
         {true, nullptr, 0, {{L"1.5.0_11", 20}, {name100, 20}, {L"1.7", -1}}}, false, Java},
        {"CurrentVersion filling its 100 bytes without terminator still stops", L"plain",
         {true, current50.c_str(), 100, {{current50, 20}, {L"1.7", -1}}}, false, Java},
        {"CurrentVersion of 51 characters is unreadable, no stop", L"plain",
         {true, current51.c_str(), 0, {{current51, 20}, {L"1.7", -1}}}, false, Native},
        {"a runtime registered only in the other word size's view is not found", L"plain",
         {true, L"1.6", 0, {{L"1.6", 20}}, kOtherView}, false, Native},
        {"the same runtime in Lumora's own view is found", L"plain",
         {true, L"1.6", 0, {{L"1.6", 20}}, kProgramView}, false, Java},
    };
}

// A recorder named javaw.exe in ROOT\jre\bin\, put on the PATH so that the
// shell's program search finds it; returns that folder, with its backslash.
std::wstring installJavaRecorder(const std::wstring& root)
{
    const std::wstring jreBin = root + L"jre\\bin\\";
    makeFolders(jreBin.substr(0, jreBin.size() - 1));
    CopyFileW((binFolder() + L"cmdline_recorder.exe").c_str(), (jreBin + L"javaw.exe").c_str(), FALSE);
    wchar_t path[8192] = {};
    GetEnvironmentVariableW(L"PATH", path, 8192);
    SetEnvironmentVariableW(L"PATH", (jreBin.substr(0, jreBin.size() - 1) + L";" + path).c_str());
    return jreBin;
}

int runLaunches(const std::wstring& root)
{
    const std::wstring jreBin = installJavaRecorder(root);

    const std::wstring workDir = root + L"work";
    makeFolders(workDir);
    const std::wstring startLog = workDir + L"\\jestartlog.txt";
    const std::wstring javaLog = jreBin + L"javaw.exe.cmdline";

    for (const Case& c : launchCases()) {
        std::printf("-- %s\n", c.what);
        const std::wstring folder = root + c.launcher + L"\\";
        installLauncher(folder);
        const std::wstring nativeLog = folder + L"Resources\\ScrivaneViewer.exe.cmdline";
        DeleteFileW(nativeLog.c_str());
        DeleteFileW(javaLog.c_str());
        DeleteFileW(startLog.c_str());
        if (c.startLog)
            writeFile(startLog, "an older log\r\nwith two lines that are longer than the new one\r\n");
        check(registerRuntimes(c.registrations), "registry fixture written");

        const long code = finish(start(folder + L"Lumora.exe", workDir), 20000);
        check(code == 0, "exit code 0 (got " + std::to_string(code) + ")");

        const std::wstring& expectedLog = c.started == Java ? javaLog : nativeLog;
        const std::wstring& otherLog = c.started == Java ? nativeLog : javaLog;
        const std::wstring expected = c.started == Java
            ? L"\"" + jreBin + L"javaw.exe\" -Xmx256m -jar \"" + folder + L"Resources\\ScrivaneJava.jar\""
            : L"\"" + folder + L"\\Resources\\ScrivaneViewer.exe\"";
        waitForFile(expectedLog, 10000);
        Sleep(50);  // give a wrong second start the chance to show
        check(readFile(expectedLog) == narrow(expected) + "\n",
              std::string(c.started == Java ? "javaw.exe" : "native viewer") + " started once with " + narrow(expected) +
                  " (recorded: " + readFile(expectedLog) + ")");
        check(!fileExists(otherLog), "the other program was not started");
        if (c.startLog)
            check(readFile(startLog) == "Logging started.\r\n", "start log holds exactly one CR LF line");
        else
            check(!fileExists(startLog), "no start log created");
    }
    clearRegistrations();
    return gFailures;
}

// ---- Resources of Lumora.exe, read as data --------------------------------

// Reads a dialog template (the extended form) word by word.
struct TemplateReader {
    const uint8_t* base;
    size_t at;

    uint16_t word() { uint16_t v; std::memcpy(&v, base + at, 2); at += 2; return v; }
    uint32_t dword() { uint32_t v; std::memcpy(&v, base + at, 4); at += 4; return v; }
    void align4() { at = (at + 3) & ~size_t(3); }
    // A text, or an ordinal written as "#n", or "" for none.
    std::wstring textOrOrdinal()
    {
        const uint16_t first = word();
        if (first == 0)
            return std::wstring();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(word());
        std::wstring text(1, wchar_t(first));
        for (uint16_t c = word(); c; c = word())
            text += wchar_t(c);
        return text;
    }
};

struct ItemTemplate {
    const char* what;
    const wchar_t* cls;  // "#130" static (or "Static"), "#128" button (or "Button")
    uint32_t id;
    const wchar_t* title;
    uint32_t style;      // besides WS_CHILD | WS_VISIBLE
    short x, y, cx, cy;
};

void checkDialogTemplate(HMODULE module)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(103), MAKEINTRESOURCEW(5));
    check(found != nullptr, "dialog 103 present");
    if (!found)
        return;
    TemplateReader r{static_cast<const uint8_t*>(LockResource(LoadResource(module, found))), 0};
    check(r.word() == 1 && r.word() == 0xFFFF, "dialog 103 is an extended template");
    r.dword();  // help ID
    r.dword();  // extended style
    const uint32_t style = r.dword();
    check(style == (DS_MODALFRAME | DS_SETFONT | WS_CAPTION | WS_SYSMENU), "dialog style: modal frame, set font, caption, system menu");
    const uint16_t count = r.word();
    const short x = short(r.word()), y = short(r.word()), cx = short(r.word()), cy = short(r.word());
    check(count == 4, "dialog has four controls");
    check(x == 22 && y == 17 && cx == 230 && cy == 75, "dialog at 22,17, 230 x 75");
    check(r.textOrOrdinal().empty() && r.textOrOrdinal().empty(), "dialog has no menu and no own class");
    check(r.textOrOrdinal() == L"About", "dialog caption About");
    const uint16_t points = r.word();
    r.word();  // weight
    r.word();  // italic, character set
    check(points == 8 && r.textOrOrdinal() == L"System", "dialog font System at 8 points");

    const ItemTemplate expected[] = {
        {"icon", L"#130", 2, L"#107", SS_ICON, 14, 9, 16, 16},
        {"first line", L"#130", 0xFFFFFFFF, L"Lumora Version 1.0", SS_LEFT | SS_NOPREFIX | WS_GROUP, 49, 10, 119, 8},
        {"second line", L"#130", 0xFFFFFFFF, L"Starts the Kestrin pen viewer", SS_LEFT | WS_GROUP, 49, 20, 119, 8},
        {"OK button", L"#128", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 195, 6, 30, 11},
    };
    for (size_t i = 0; i < count && i < 4; ++i) {
        const ItemTemplate& e = expected[i];
        r.align4();
        r.dword();  // help ID
        r.dword();  // extended style
        const uint32_t itemStyle = r.dword();
        const short ix = short(r.word()), iy = short(r.word()), icx = short(r.word()), icy = short(r.word());
        const uint32_t id = r.dword();
        const std::wstring cls = r.textOrOrdinal();
        const std::wstring title = r.textOrOrdinal();
        r.at += r.word();  // creation data
        const std::string what = std::string("template ") + e.what;
        // A class is written as its predefined ordinal or by its name.
        const bool classMatches = cls == e.cls || lstrcmpiW(cls.c_str(), e.cls[2] == L'3' ? L"Static" : L"Button") == 0;
        check(classMatches && id == e.id && title == e.title,
              what + ": class, id and text (got " + narrow(cls) + ", " + std::to_string(id) + ", \"" + narrow(title) + "\")");
        check(itemStyle == (e.style | WS_CHILD | WS_VISIBLE), what + ": style");
        check(ix == e.x && iy == e.y && icx == e.cx && icy == e.cy, what + ": position and size (got " + std::to_string(ix) + "," + std::to_string(iy) + " " +
                  std::to_string(icx) + "x" + std::to_string(icy) + ")");
    }
}

void checkIconGroup(HMODULE module, int group)
{
    const std::string what = "icon group " + std::to_string(group);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(group), MAKEINTRESOURCEW(14));
    check(found != nullptr, what + " present");
    if (!found)
        return;
    const uint8_t* dir = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    uint16_t count;
    std::memcpy(&count, dir + 4, 2);
    const int sizes[] = {64, 48, 32, 16};
    check(count == 4, what + " holds four images");
    for (int i = 0; i < count && i < 4; ++i) {
        const uint8_t* entry = dir + 6 + 14 * i;
        uint16_t bits, id;
        std::memcpy(&bits, entry + 6, 2);
        std::memcpy(&id, entry + 12, 2);
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        BITMAPINFOHEADER header = {};
        if (image)
            std::memcpy(&header, LockResource(LoadResource(module, image)), sizeof header);
        check(entry[0] == sizes[i] && bits == 32 && header.biWidth == sizes[i] && header.biHeight == 2 * sizes[i] &&
                  header.biBitCount == 32,
              what + ": image " + std::to_string(sizes[i]) + "x" + std::to_string(sizes[i]) + " at 32 bits per pixel");
    }
}

std::wstring menuText(HMENU menu, UINT position)
{
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

int runResources(const std::wstring& lumoraPath)
{
    HMODULE module = LoadLibraryExW(lumoraPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    check(module != nullptr, "Lumora.exe loads as data");
    if (!module)
        return gFailures;

    wchar_t text[1024] = {};
    LoadStringW(module, 103, text, 1024);
    check(std::wstring(text) == L"Lumora", "string 103 is Lumora");
    LoadStringW(module, 109, text, 1024);
    check(std::wstring(text) == L"LUMORA", "string 109 is LUMORA");

    checkIconGroup(module, 107);
    checkIconGroup(module, 108);

    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(109));
    check(menu && GetMenuItemCount(menu) == 2, "menu 109 has two pop-ups");
    if (menu && GetMenuItemCount(menu) == 2) {
        HMENU file = GetSubMenu(menu, 0), help = GetSubMenu(menu, 1);
        check(menuText(menu, 0) == L"&File" && GetMenuItemCount(file) == 1 && menuText(file, 0) == L"E&xit" &&
                  GetMenuItemID(file, 0) == 105,
              "&File holds E&xit, command 105");
        check(menuText(menu, 1) == L"&Help" && GetMenuItemCount(help) == 1 && menuText(help, 0) == L"&About ..." &&
                  GetMenuItemID(help, 0) == 104,
              "&Help holds &About ..., command 104");
    }
    if (menu)
        DestroyMenu(menu);

    HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(109));
    ACCEL keys[4] = {};
    const int keyCount = table ? CopyAcceleratorTableW(table, keys, 4) : 0;
    check(keyCount == 2, "accelerator table 109 has two entries");
    const WORD characters[] = {L'?', L'/'};
    for (int i = 0; i < keyCount && i < 2; ++i)
        check((keys[i].fVirt & ~FNOINVERT) == FALT && keys[i].key == characters[i] && keys[i].cmd == 104,
              std::string("Alt with the character ") + char(characters[i]) + " gives command 104");

    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    const std::string manifestText = manifest
        ? std::string(static_cast<const char*>(LockResource(LoadResource(module, manifest))), SizeofResource(module, manifest))
        : std::string();
    check(manifestText.find("manifestVersion=\"1.0\"") != std::string::npos &&
              manifestText.find("version=\"1.0.0.0\"") != std::string::npos && manifestText.find("<dependency") == std::string::npos,
          "manifest 1: version 1.0, no dependencies");

    checkDialogTemplate(module);
    FreeLibrary(module);
    return gFailures;
}

// ---- The hidden window and the About box -----------------------------------

struct Found {
    DWORD process;
    std::vector<HWND> visible;
};

BOOL CALLBACK ourCollectVisible(HWND window, LPARAM context)
{
    Found* found = reinterpret_cast<Found*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == found->process && IsWindowVisible(window))
        found->visible.push_back(window);
    return TRUE;
}

// A top-level window of the process, of the given class and title.
HWND waitForWindow(DWORD process, const wchar_t* cls, const wchar_t* title, DWORD milliseconds)
{
    for (DWORD waited = 0; waited <= milliseconds; waited += 20) {
        for (HWND w = FindWindowExW(nullptr, nullptr, cls, title); w; w = FindWindowExW(nullptr, w, cls, title)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process)
                return w;
        }
        Sleep(20);
    }
    return nullptr;
}

std::string describeVisible(DWORD process)
{
    Found found{process, {}};
    EnumWindows(ourCollectVisible, reinterpret_cast<LPARAM>(&found));
    std::string out;
    for (HWND w : found.visible)
        out += "[" + narrow(className(w)) + " \"" + narrow(windowText(w)) + "\"]";
    return out;
}

// Checks one control of the live About box. Dialog units become pixels
// through the reference dialog: the same template made in this process (the
// live one belongs to another process, where MapDialogRect cannot reach).
void checkControl(HWND dialog, HWND reference, HWND control, const char* what, const wchar_t* cls, int id, const wchar_t* text,
                  LONG styleBits, RECT units, bool sizedByContent = false)
{
    check(control != nullptr, std::string(what) + ": present");
    if (!control)
        return;
    check(className(control) == cls, std::string(what) + ": class " + narrow(cls) + " (got " + narrow(className(control)) + ")");
    check(GetDlgCtrlID(control) == id, std::string(what) + ": id " + std::to_string(id) + " (got " + std::to_string(GetDlgCtrlID(control)) + ")");
    if (text)
        check(windowText(control) == text, std::string(what) + ": text \"" + narrow(text) + "\" (got \"" + narrow(windowText(control)) + "\")");
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    check((style & styleBits) == styleBits, std::string(what) + ": style bits present");
    RECT expected = units;
    expected.right += expected.left;
    expected.bottom += expected.top;
    MapDialogRect(reference, &expected);
    RECT actual;
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    if (sizedByContent) {  // an icon control takes the size of its icon
        expected.right = expected.left + (actual.right - actual.left);
        expected.bottom = expected.top + (actual.bottom - actual.top);
    }
    check(EqualRect(&expected, &actual), std::string(what) + ": placed at its dialog units (" + std::to_string(actual.left) + "," +
                                             std::to_string(actual.top) + " " + std::to_string(actual.right - actual.left) + "x" +
                                             std::to_string(actual.bottom - actual.top) + ")");
}

INT_PTR CALLBACK ourReferenceProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

int runAbout(const std::wstring& root, const std::wstring& readyFile, const std::wstring& doneFile)
{
    // Without a window manager on the virtual display, Wine draws the frames
    // and captions itself only for programs started while this is set.
    HKEY x11;
    const bool drawFrames = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &x11, nullptr) == ERROR_SUCCESS;
    if (drawFrames)
        setString(x11, L"Managed", L"N");

    // A runtime is registered, but the shell finds no javaw.exe.
    registerRuntimes({true, L"1.6", 0, {{L"1.6", 20}}});
    const std::wstring folder = root + L"about\\";
    installLauncher(folder);
    DeleteFileW(readyFile.c_str());

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMAXIMIZED;  // the launcher's show state has no effect
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + folder + L"Lumora.exe\" /show";
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process)) {
        check(false, "Lumora started");
        return gFailures;
    }
    CloseHandle(process.hThread);
    const DWORD pid = process.dwProcessId;

    HWND errorBox = waitForWindow(pid, L"#32770", nullptr, 20000);
    check(errorBox != nullptr, "the shell's error box appears (no javaw.exe)");
    HWND window = waitForWindow(pid, L"LUMORA", L"Lumora", 2000);
    check(window != nullptr, "window of class LUMORA titled Lumora exists");
    if (window) {
        check(!IsWindowVisible(window) && !(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE), "the window is hidden");
        check((GetWindowLongW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW, "the window has the overlapped style");
        check(GetMenu(window) != nullptr, "the class menu applies");
        for (int i = 0; i < 500 && errorBox && !IsWindowVisible(errorBox); ++i)
            Sleep(10);
        const std::string visible = describeVisible(pid);
        check(visible.find("LUMORA") == std::string::npos && errorBox && IsWindowVisible(errorBox),
              "only the shell's box is visible: " + visible);
    }

    // The reference dialog: Lumora's own template, created hidden here.
    HMODULE lumora = LoadLibraryExW((folder + L"Lumora.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC templ = lumora ? FindResourceW(lumora, MAKEINTRESOURCEW(103), MAKEINTRESOURCEW(5)) : nullptr;
    HWND reference = templ ? CreateDialogIndirectParamW(
        lumora, static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(lumora, templ))), nullptr, ourReferenceProc, 0) : nullptr;
    check(reference != nullptr && !IsWindowVisible(reference), "the About template makes a dialog here too");

    HWND about = nullptr;
    if (window) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(104, 0), 0);
        about = waitForWindow(pid, L"#32770", L"About", 10000);
    }
    check(about != nullptr, "command 104 opens the About box");
    if (about) {
        check(GetWindow(about, GW_OWNER) == window, "the About box is owned by the hidden window");
        const LONG style = GetWindowLongW(about, GWL_STYLE);
        check((style & (WS_CAPTION | WS_SYSMENU)) == (WS_CAPTION | WS_SYSMENU), "About box has caption and system menu");
        check((GetWindowLongW(about, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) != 0, "About box has the modal frame");
        RECT client;
        GetClientRect(about, &client);
        RECT units = {0, 0, 230, 75};
        MapDialogRect(reference, &units);
        check(client.right == units.right && client.bottom == units.bottom, "About box is 230 x 75 dialog units");

        HWND control = GetWindow(about, GW_CHILD);
        checkControl(about, reference, control, "icon", L"Static", 2, nullptr, SS_ICON, {14, 9, 16, 16}, true);
        if (control)
            check(SendMessageW(control, STM_GETICON, 0, 0) != 0, "icon: shows an icon");
        control = control ? GetWindow(control, GW_HWNDNEXT) : nullptr;
        checkControl(about, reference, control, "first line", L"Static", -1, L"Lumora Version 1.0", SS_NOPREFIX | WS_GROUP, {49, 10, 119, 8});
        control = control ? GetWindow(control, GW_HWNDNEXT) : nullptr;
        checkControl(about, reference, control, "second line", L"Static", -1, L"Starts the Kestrin pen viewer", WS_GROUP, {49, 20, 119, 8});
        control = control ? GetWindow(control, GW_HWNDNEXT) : nullptr;
        checkControl(about, reference, control, "OK button", L"Button", IDOK, L"OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, {195, 6, 30, 11});
        check(!control || !GetWindow(control, GW_HWNDNEXT), "no further controls");

        RECT onScreen;
        GetWindowRect(about, &onScreen);
        char rect[64];
        std::snprintf(rect, sizeof rect, "%ldx%ld+%ld+%ld\n", onScreen.right - onScreen.left, onScreen.bottom - onScreen.top,
                      onScreen.left, onScreen.top);
        writeFile(readyFile, rect);
        check(waitForFile(doneFile, 30000), "screenshot taken");

        SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        for (int i = 0; i < 200 && IsWindow(about); ++i)
            Sleep(10);
        check(!IsWindow(about), "OK closes the About box");
    } else {
        writeFile(readyFile, "none\n");
    }
    if (window)
        check(!IsWindowVisible(window), "the window is still hidden");

    if (reference)
        DestroyWindow(reference);
    if (lumora)
        FreeLibrary(lumora);

    if (errorBox)
        PostMessageW(errorBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const long code = finish(process.hProcess, 10000);
    if (drawFrames) {
        RegDeleteValueW(x11, L"Managed");
        RegCloseKey(x11);
    }
    check(code == 0, "exit code 0 after the shell's error (got " + std::to_string(code) + ")");
    clearRegistrations();
    return gFailures;
}

// ---- Timing ------------------------------------------------------------------

double milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

void printFigures(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %zu runs\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

// Runs Lumora N times on each path and prints how long it takes until Lumora
// has ended and until the started program has recorded its command line.
int runTiming(const std::wstring& root, int runs)
{
    const std::wstring jreBin = installJavaRecorder(root);
    const std::wstring folder = root + L"timing\\";
    installLauncher(folder);

    const struct {
        const char* what;
        Registrations registrations;
        std::wstring log;
    } paths[] = {
        {"Java path", {true, L"1.6", 0, {{L"1.5.0_11", 20}, {L"1.6", 20}}}, jreBin + L"javaw.exe.cmdline"},
        {"native path", {false, nullptr, 0, {}}, folder + L"Resources\\ScrivaneViewer.exe.cmdline"},
    };
    for (const auto& p : paths) {
        registerRuntimes(p.registrations);
        std::vector<double> ended, started;
        for (int i = 0; i < runs; ++i) {
            DeleteFileW(p.log.c_str());
            LARGE_INTEGER t0, t1, t2;
            QueryPerformanceCounter(&t0);
            HANDLE process = start(folder + L"Lumora.exe", folder);
            const long code = process ? finish(process, 20000) : -1;
            QueryPerformanceCounter(&t1);
            const bool recorded = waitForFile(p.log, 10000);
            QueryPerformanceCounter(&t2);
            check(code == 0 && recorded, std::string(p.what) + " run " + std::to_string(i + 1));
            ended.push_back(milliseconds(t0, t1));
            started.push_back(milliseconds(t0, t2));
        }
        printFigures((std::string("Lumora, ") + p.what + ", start to exit").c_str(), ended);
        printFigures((std::string("Lumora, ") + p.what + ", start to the viewer's command line recorded").c_str(), started);
    }
    clearRegistrations();
    return gFailures;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    int failures = -1;
    if (mode == L"launches" && argc == 3)
        failures = runLaunches(windowsPath(argv[2]) + L"\\");
    else if (mode == L"timing" && argc == 4)
        failures = runTiming(windowsPath(argv[2]) + L"\\", _wtoi(argv[3]) > 0 ? _wtoi(argv[3]) : 1);
    else if (mode == L"resources" && argc == 3)
        failures = runResources(windowsPath(argv[2]));
    else if (mode == L"about" && argc == 5)
        failures = runAbout(windowsPath(argv[2]) + L"\\", windowsPath(argv[3]), windowsPath(argv[4]));
    else {
        std::fprintf(stderr, "usage: lumora_cases launches ROOT | resources LUMORA.EXE | about ROOT READYFILE DONEFILE | timing ROOT N\n");
        return 2;
    }
    std::printf("%s: %d failed checks\n", failures ? "FAILED" : "PASSED", failures);
    return failures ? 1 : 0;
}
