// The agent's process-wide state. Each value is written once during start-up,
// on the agent's one thread, and only read afterwards.
#include "sendrel.h"

HWND gAgentWnd = nullptr;
GUID gHidGuid = {};
int32_t gAspectRatioWidth = 0;
int32_t gAspectRatioHeight = 0;
int32_t gDigitizerSupported = 0;
// Empty before start-up; destroyed after the entry point returns, when the
// process runs its static destructors (every string freed, storage released).
DeviceIdList gSupportedDevices;
int32_t gUseBuiltInList = 1;  // the built-in list unless the command line says otherwise
int gOSClass = 0;
