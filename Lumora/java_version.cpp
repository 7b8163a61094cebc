#include "Lumora/java_version.h"

#include <cstdint>
#include <cwchar>

int compareVersionTexts(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const uint32_t x = uint32_t(*a) & 0xFFFF, y = uint32_t(*b) & 0xFFFF;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (*a == 0 && *b == 0)
        return 0;
    return *a == 0 ? -1 : 1;  // the prefix sorts first
}

static bool beginsWith(const wchar_t* text, const wchar_t* prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool javaVersionAccepted(const wchar_t* name, const wchar_t* minimum, const wchar_t* acceptNewer)
{
    if (beginsWith(name, minimum))
        return true;
    return std::wcscmp(acceptNewer, L"1") == 0 && compareVersionTexts(minimum, name) < 0;
}

JavaVersionStep considerJavaVersion(JavaVersionSearch& search, const wchar_t* name)
{
    JavaVersionStep step{false, false, false};
    const size_t length = std::wcslen(name);
    if (length >= kJavaVersionNameCapacity || !javaVersionAccepted(name, search.minimum, search.acceptNewer))
        return step;
    step.accepted = true;
    if (search.best[0] == 0 || compareVersionTexts(search.best, name) < 0) {
        std::wmemcpy(search.best, name, length + 1);
        step.replaced = true;
    }
    step.stop = std::wcscmp(search.best, search.currentVersion) == 0;
    return step;
}
