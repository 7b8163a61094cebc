// The part of the ink platform's collector interface that the agent calls.
//
// The interface derives from IDispatch, so its table of methods starts with
// IUnknown's three (QueryInterface 0, AddRef 1, Release 2) and IDispatch's
// four (GetTypeInfoCount 3, GetTypeInfo 4, GetIDsOfNames 5, Invoke 6). The
// collector's own members follow in the order of its published layout, each
// property's getter before its setter: hWnd (get 7, put 8), then Enabled
// (get 9, put 10), then the rest, which the agent never calls and so are not
// declared here. An object that implements the full interface has more slots
// after these; a pointer to it is still a valid pointer to this prefix.
#pragma once

#include <windows.h>
#include <oaidl.h>

struct InkCollectorVtbl {
    // IUnknown
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(struct InkCollector* self, REFIID iid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(struct InkCollector* self);
    ULONG(STDMETHODCALLTYPE* Release)(struct InkCollector* self);
    // IDispatch
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(struct InkCollector* self, UINT* count);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(struct InkCollector* self, UINT index, LCID locale, ITypeInfo** info);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)(struct InkCollector* self, REFIID iid, LPOLESTR* names, UINT count,
                                              LCID locale, DISPID* ids);
    HRESULT(STDMETHODCALLTYPE* Invoke)(struct InkCollector* self, DISPID member, REFIID iid, LCID locale, WORD flags,
                                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
    // The collector's own members, as far as the agent needs them.
    HRESULT(STDMETHODCALLTYPE* get_hWnd)(struct InkCollector* self, LONG_PTR* window);
    HRESULT(STDMETHODCALLTYPE* put_hWnd)(struct InkCollector* self, LONG_PTR window);
    HRESULT(STDMETHODCALLTYPE* get_Enabled)(struct InkCollector* self, VARIANT_BOOL* collecting);
    HRESULT(STDMETHODCALLTYPE* put_Enabled)(struct InkCollector* self, VARIANT_BOOL collecting);
};

struct InkCollector {
    const InkCollectorVtbl* lpVtbl;
};

// The collector class and the interface the agent asks it for.
constexpr CLSID kClsidInkCollector = {0x43fb1553, 0xad74, 0x4ee8, {0x88, 0xe4, 0x3e, 0x6d, 0xaa, 0xc9, 0x15, 0xdb}};
constexpr IID kIidInkCollector = {0xf0f060b5, 0x8b1f, 0x4a7c, {0x89, 0xec, 0x88, 0x06, 0x92, 0x58, 0x8a, 0x4f}};
