// The registry walk of the Java runtime search. Every decision is made by the
// rules in java_version.h; this file only reads the keys in order and closes
// each one it opened.
#include <windows.h>

#include <cstdint>

#include "protocol/device_id.h"
#include "Lumora/java_version.h"
#include "Lumora/lumora.h"

namespace {

const wchar_t kJavaRuntimeKey[] = L"Software\\JavaSoft\\Java Runtime Environment\\";

// "CurrentVersion" gets 100 bytes. A value that fills them has no terminator
// inside the buffer, and after a failed read the buffer holds nothing
// reliable; so the text is made only from the bytes a successful read
// returned, and ends within the buffer. Empty when the value cannot be read.
constexpr DWORD kCurrentVersionBytes = 100;
constexpr size_t kCurrentVersionCapacity = kCurrentVersionBytes / 2 + 1;

void readCurrentVersion(HKEY base, wchar_t text[kCurrentVersionCapacity])
{
    uint8_t data[kCurrentVersionBytes] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExW(base, L"CurrentVersion", nullptr, nullptr, data, &size) != ERROR_SUCCESS)
        size = 0;
    registryDataToText(data, size, text);
}

// Opens the version's key and reads its "JavaHome" (200 bytes at most); only
// whether both succeed matters.
bool javaHomeReadable(HKEY base, const wchar_t* version)
{
    HKEY key;
    if (RegOpenKeyExW(base, version, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    uint8_t home[200];
    DWORD size = sizeof home;
    const bool read = RegQueryValueExW(key, L"JavaHome", nullptr, nullptr, home, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

}  // namespace

int FindJavaRuntime(const wchar_t* minimumVersion, const wchar_t* acceptNewerVersions)
{
    HKEY base;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJavaRuntimeKey, 0, KEY_READ, &base) != ERROR_SUCCESS)
        return NoRuntimeKey;

    wchar_t currentVersion[kCurrentVersionCapacity];
    readCurrentVersion(base, currentVersion);
    JavaVersionSearch search = {minimumVersion, acceptNewerVersions, currentVersion, {}};
    bool homeUnreadable = false;
    // Any enumeration result but success ends the walk: no more sub-keys, or
    // a name of 100 characters or more (ERROR_MORE_DATA).
    for (DWORD index = 0;; ++index) {
        wchar_t name[kJavaVersionNameCapacity] = {};
        DWORD length = kJavaVersionNameCapacity;
        if (RegEnumKeyExW(base, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const JavaVersionStep step = considerJavaVersion(search, name);
        if (step.replaced && !javaHomeReadable(base, name)) {
            homeUnreadable = true;
            break;
        }
        if (step.stop)
            break;
    }
    RegCloseKey(base);

    if (search.best[0] == 0)
        return NoSuitableVersion;
    return homeUnreadable ? RuntimeKeyUnreadable : RuntimeFound;
}
