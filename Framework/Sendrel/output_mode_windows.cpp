// Output-mode selection: digitizer mode at once on the Windows versions that
// always have pen support, otherwise only when an ink collector can be created
// on the agent window. The classification is in os_class.cpp, the probe's
// order and decision in output_mode.cpp; this file makes the platform calls.
#include "ink_collector_windows.h"
#include "os_class.h"
#include "output_mode.h"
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
        // "Visat ver" is kept exactly as the agent has always written it,
        // because logs and people rely on it.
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

// The ink collector probe's COM calls; the order and the decision are in
// output_mode.cpp.
static InkCollector* gProbeCollector = nullptr;

static int32_t ourInitializeCom(void*)
{
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

static bool ourCreateCollector(void*)
{
    gProbeCollector = nullptr;
    HRESULT created = CoCreateInstance(kClsidInkCollector, nullptr, CLSCTX_INPROC_SERVER, kIidInkCollector,
                                       reinterpret_cast<void**>(&gProbeCollector));
    return SUCCEEDED(created) && gProbeCollector != nullptr;
}

static int32_t ourAttachWindow(void*)
{
    return gProbeCollector->lpVtbl->put_hWnd(gProbeCollector, reinterpret_cast<LONG_PTR>(gAgentWnd));
}

static int32_t ourEnableCollector(void*)
{
    return gProbeCollector->lpVtbl->put_Enabled(gProbeCollector, VARIANT_TRUE);
}

static void ourReleaseCollector(void*)
{
    // It never collects ink for the agent: it is released at once.
    gProbeCollector->lpVtbl->Release(gProbeCollector);
    gProbeCollector = nullptr;
}

static void ourUninitializeCom(void*)
{
    CoUninitialize();
}

void selectOutputMode()
{
    static_assert(S_OK == kComOk && S_FALSE == kComFalse, "COM's success values");
    const InkProbe probe = {nullptr,          ourInitializeCom,    ourCreateCollector, ourAttachWindow,
                            ourEnableCollector, ourReleaseCollector, ourUninitializeCom};
    if (chooseDigitizerSupport(getOSClass(), probe) == 1)
        gDigitizerSupported = 1;
}
