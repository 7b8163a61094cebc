// A stand-in ink collector: an in-process COM server that tests register under
// the ink platform's collector class, to drive the agent's probe through its
// success and failure paths. Wine has no ink platform of its own.
//
// Environment (inherited from the agent's starter):
//   KESTRIN_FAKE_INK_LOG   Windows path of a file that gets one line per call:
//                          "create", "put_hWnd agent" (the value is the window
//                          of class "Sendrel" in this process) or "put_hWnd
//                          other", "put_Enabled <value>", "release"
//   KESTRIN_FAKE_INK_FAIL  "hWnd" or "Enabled": that setter returns E_FAIL
#define CINTERFACE
#include "Framework/Sendrel/ink_collector_windows.h"

#include <msinkaut.h>
#include <objbase.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// The agent's own declaration of the slots it calls must sit where the
// platform's published layout (as MinGW ships it) puts them.
static_assert(offsetof(InkCollectorVtbl, Release) == offsetof(IInkCollectorVtbl, Release), "Release slot");
static_assert(offsetof(InkCollectorVtbl, put_hWnd) == offsetof(IInkCollectorVtbl, put_hWnd), "put_hWnd slot");
static_assert(offsetof(InkCollectorVtbl, put_Enabled) == offsetof(IInkCollectorVtbl, put_Enabled), "put_Enabled slot");
static_assert(offsetof(InkCollectorVtbl, put_hWnd) == 8 * sizeof(void*), "put_hWnd is slot 8");
static_assert(offsetof(InkCollectorVtbl, put_Enabled) == 10 * sizeof(void*), "put_Enabled is slot 10");

static std::string environment(const char* name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return (n > 0 && n < sizeof value) ? std::string(value, n) : std::string();
}

static void logCall(const std::string& line)
{
    std::string path = environment("KESTRIN_FAKE_INK_LOG");
    if (path.empty())
        return;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

struct FakeCollector {
    InkCollector base;
    LONG references;
};

static HRESULT STDMETHODCALLTYPE ourQueryInterface(InkCollector* self, REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) || IsEqualGUID(iid, kIidInkCollector)) {
        *object = self;
        self->lpVtbl->AddRef(self);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE ourAddRef(InkCollector* self)
{
    return InterlockedIncrement(&reinterpret_cast<FakeCollector*>(self)->references);
}

static ULONG STDMETHODCALLTYPE ourRelease(InkCollector* self)
{
    auto* collector = reinterpret_cast<FakeCollector*>(self);
    LONG left = InterlockedDecrement(&collector->references);
    if (left == 0) {
        logCall("release");
        delete collector;
    }
    return left;
}

static HRESULT STDMETHODCALLTYPE ourGetTypeInfoCount(InkCollector*, UINT* count)
{
    *count = 0;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE ourGetTypeInfo(InkCollector*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
static HRESULT STDMETHODCALLTYPE ourGetIDsOfNames(InkCollector*, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}
static HRESULT STDMETHODCALLTYPE ourInvoke(InkCollector*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                           EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE ourGetHWnd(InkCollector*, LONG_PTR*) { return E_NOTIMPL; }

static HRESULT STDMETHODCALLTYPE ourPutHWnd(InkCollector*, LONG_PTR window)
{
    HWND agent = FindWindowW(L"Sendrel", nullptr);
    logCall(window != 0 && reinterpret_cast<HWND>(window) == agent ? "put_hWnd agent" : "put_hWnd other");
    return environment("KESTRIN_FAKE_INK_FAIL") == "hWnd" ? E_FAIL : S_OK;
}

static HRESULT STDMETHODCALLTYPE ourGetEnabled(InkCollector*, VARIANT_BOOL*) { return E_NOTIMPL; }

static HRESULT STDMETHODCALLTYPE ourPutEnabled(InkCollector*, VARIANT_BOOL collecting)
{
    logCall("put_Enabled " + std::to_string(collecting));
    return environment("KESTRIN_FAKE_INK_FAIL") == "Enabled" ? E_FAIL : S_OK;
}

static const InkCollectorVtbl kCollectorMethods = {
    ourQueryInterface, ourAddRef,   ourRelease,  ourGetTypeInfoCount, ourGetTypeInfo, ourGetIDsOfNames,
    ourInvoke,         ourGetHWnd,  ourPutHWnd,  ourGetEnabled,       ourPutEnabled,
};

// The class factory, one static object.
static HRESULT STDMETHODCALLTYPE ourFactoryQueryInterface(IClassFactory* self, REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE ourFactoryAddRef(IClassFactory*) { return 2; }
static ULONG STDMETHODCALLTYPE ourFactoryRelease(IClassFactory*) { return 1; }
static HRESULT STDMETHODCALLTYPE ourCreateInstance(IClassFactory*, IUnknown* outer, REFIID iid, void** object)
{
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto* collector = new FakeCollector{{&kCollectorMethods}, 1};
    logCall("create");
    HRESULT result = ourQueryInterface(&collector->base, iid, object);
    ourRelease(&collector->base);
    return result;
}
static HRESULT STDMETHODCALLTYPE ourLockServer(IClassFactory*, BOOL) { return S_OK; }

static IClassFactoryVtbl kFactoryMethods = {ourFactoryQueryInterface, ourFactoryAddRef, ourFactoryRelease,
                                            ourCreateInstance, ourLockServer};
static IClassFactory gFactory = {&kFactoryMethods};

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!IsEqualGUID(clsid, kClsidInkCollector)) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return ourFactoryQueryInterface(&gFactory, iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return S_FALSE;
}
