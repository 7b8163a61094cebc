#include "Lumora/java_version.h"

#include <cstdint>

int compareVersionTexts(const std::wstring& a, const std::wstring& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = uint32_t(a[i]) & 0xFFFF, y = uint32_t(b[i]) & 0xFFFF;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool javaVersionAccepted(const std::wstring& name, const std::wstring& minimum, const std::wstring& acceptNewer)
{
    if (name.size() >= minimum.size() && name.compare(0, minimum.size(), minimum) == 0)
        return true;
    return acceptNewer == L"1" && compareVersionTexts(minimum, name) < 0;
}

JavaVersionStep considerJavaVersion(JavaVersionSearch& search, const std::wstring& name)
{
    JavaVersionStep step{false, false, false};
    if (!javaVersionAccepted(name, search.minimum, search.acceptNewer))
        return step;
    step.accepted = true;
    if (search.best.empty() || compareVersionTexts(search.best, name) < 0) {
        search.best = name;
        step.replaced = true;
    }
    step.stop = search.best == search.currentVersion;
    return step;
}
