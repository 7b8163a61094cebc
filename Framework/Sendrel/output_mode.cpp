#include "output_mode.h"

#include "os_class.h"

int32_t chooseDigitizerSupport(int osClass, const InkProbe& probe)
{
    if (osClass == kOsClassDigitizerWithoutProbe)
        return 1;
    int32_t digitizer = 0;
    const int32_t init = probe.initializeCom(probe.context);
    if (init == kComOk && probe.createCollector(probe.context)) {
        const int32_t attached = probe.attachWindow(probe.context);
        const int32_t enabled = probe.enableCollector(probe.context);
        probe.releaseCollector(probe.context);
        if (attached >= 0 && enabled >= 0)
            digitizer = 1;
    }
    if (init == kComOk || init == kComFalse)
        probe.uninitializeCom(probe.context);
    return digitizer;
}
