// Output-mode selection: digitizer mode at once on the Windows versions that
// always have pen support, otherwise only when an ink collector can be created
// on the agent window. The classification itself is in os_class.cpp.
#include "ink_collector_windows.h"
#include "os_class.h"
#include "sendrel.h"

#include <objbase.h>

static bool ourReadVersion(DWORD recordSize, OsVersionFields* version)
{
    // The extended record holds the plain one at its start, so one zeroed
    // record serves both sizes; with the plain size the suite mask stays 0.
    OSVERSIONINFOEXW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = recordSize;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return false;
    version->majorVersion = info.dwMajorVersion;
    version->minorVersion = info.dwMinorVersion;
    version->platformId = info.dwPlatformId;
    version->suiteMask = info.wSuiteMask;
    return true;
}

static bool ourReadExtendedVersion(void*, OsVersionFields* version)
{
    return ourReadVersion(sizeof(OSVERSIONINFOEXW), version);
}

static bool ourReadPlainVersion(void*, OsVersionFields* version)
{
    return ourReadVersion(sizeof(OSVERSIONINFOW), version);
}

// GetProductInfo exists only from version 6 on, so it is looked up at run time.
static uint32_t ourProductType(void*)
{
    typedef BOOL(WINAPI * GetProductInfoFunction)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    HMODULE kernel = LoadLibraryW(L"kernel32.dll");
    if (kernel == nullptr)
        return 0;
    DWORD productType = 0;
    auto getProductInfo = reinterpret_cast<GetProductInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")));
    if (getProductInfo != nullptr) {
        // Always asked for version 6.0 SP 0.0, whatever the running version is.
        if (getProductInfo(6, 0, 0, 0, &productType))
            OutputDebugStringW(L"Visat ver");
        else
            productType = 0;
    }
    FreeLibrary(kernel);
    return productType;
}

int getOSClass()
{
    const OsVersionSource source = {nullptr, ourReadExtendedVersion, ourReadPlainVersion, ourProductType};
    return determineOsClass(gOSClass, source);
}

void selectOutputMode()
{
    if (getOSClass() == kOsClassDigitizerWithoutProbe) {
        gDigitizerSupported = 1;
        return;
    }
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (init == S_OK) {
        // Probe: a collector that accepts the agent window and can be enabled
        // means the ink platform has a pen to work with. It is released at once.
        InkCollector* collector = nullptr;
        HRESULT created = CoCreateInstance(kClsidInkCollector, nullptr, CLSCTX_INPROC_SERVER, kIidInkCollector,
                                           reinterpret_cast<void**>(&collector));
        if (SUCCEEDED(created) && collector != nullptr) {
            HRESULT windowSet = collector->lpVtbl->put_hWnd(collector, reinterpret_cast<LONG_PTR>(gAgentWnd));
            HRESULT enabled = collector->lpVtbl->put_Enabled(collector, VARIANT_TRUE);
            collector->lpVtbl->Release(collector);
            if (SUCCEEDED(windowSet) && SUCCEEDED(enabled))
                gDigitizerSupported = 1;
        }
    }
    if (init == S_OK || init == S_FALSE)
        CoUninitialize();
}
