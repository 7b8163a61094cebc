// The choice between digitizer and mouse mode, made once at start-up: the
// Windows versions of class 10 always get digitizer mode; on all others the
// agent probes the ink platform and chooses digitizer mode only when an ink
// collector can be created, attached to the agent window and enabled.
//
// The order of the steps and what counts as success are decided here; the COM
// calls themselves are handed in as a small function table.
#pragma once

#include <cstdint>

// COM's two success values of thread initialisation, as plain numbers.
constexpr int32_t kComOk = 0;     // S_OK: the thread has just entered COM
constexpr int32_t kComFalse = 1;  // S_FALSE: it was in COM already

struct InkProbe {
    void* context;
    int32_t (*initializeCom)(void* context);     // CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)
    bool (*createCollector)(void* context);      // CoCreateInstance of the ink collector
    int32_t (*attachWindow)(void* context);      // the collector's put_hWnd with the agent window
    int32_t (*enableCollector)(void* context);   // the collector's put_Enabled(VARIANT_TRUE)
    void (*releaseCollector)(void* context);     // the collector's Release
    void (*uninitializeCom)(void* context);      // CoUninitialize
};

// 1 when the receivers are to get digitizer mode, 0 for mouse mode. Probes
// only when osClass is not 10, and only when COM initialisation returns S_OK
// exactly; leaves COM again whenever initialisation succeeded (S_OK or
// S_FALSE). Enabling is tried even when attaching the window failed; both
// must succeed (non-negative results).
int32_t chooseDigitizerSupport(int osClass, const InkProbe& probe);
