// The agent's process-wide state. Each value is written once during start-up
// and only read afterwards; only an agent that follows the screen rewrites
// the pair, on its work thread.
#include "sendrel.h"

HWND gAgentWnd = nullptr;
GUID gHidGuid = {};
int32_t gAspectRatioWidth = 0;
int32_t gAspectRatioHeight = 0;
int32_t gFollowScreen = 0;
int32_t gDigitizerSupported = 0;
// Empty before start-up; destroyed after the entry point returns, when the
// process runs its static destructors (every string freed, storage released).
DeviceIdList gSupportedDevices;
int32_t gUseBuiltInList = 1;  // the built-in list unless the command line says otherwise
int gOSClass = 0;
