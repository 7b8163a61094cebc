#include "linux/hidraw_linux.h"

#include "linux/agent_config.h"
#include "protocol/reports.h"

#include <linux/hidraw.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

struct HidrawExchange {
    int fd;
    bool readBackFailed;
    unsigned diagnostics;
};

bool ourSendFeature(void* context, uint8_t report[kReportLength])
{
    auto* x = static_cast<HidrawExchange*>(context);
    return ioctl(x->fd, HIDIOCSFEATURE(kReportLength), report) >= 0;
}

bool ourGetFeature(void* context, uint8_t buffer[kReportLength])
{
    auto* x = static_cast<HidrawExchange*>(context);
    const int n = ioctl(x->fd, HIDIOCGFEATURE(kReportLength), buffer);
    // A reply too short to hold the three settings cannot be checked.
    if (n <= static_cast<int>(kReadBackHeight)) {
        x->readBackFailed = true;
        return false;
    }
    return true;
}

void ourWriteDiagnostic(void* context, const char* text)
{
    auto* x = static_cast<HidrawExchange*>(context);
    ++x->diagnostics;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// A receiver may expose several HID interfaces; only the one whose report
// descriptor declares the configuration report takes part. When the descriptor
// cannot be read the node is tried anyway.
bool nodeCarriesConfigurationReport(int fd)
{
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return true;
    hidraw_report_descriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return true;
    return descriptorDeclaresReportId(descriptor.value, descriptor.size, kReportId);
}

}  // namespace

void configureHidrawNode(const char* devnode, const std::string& idText, uint8_t mode, uint8_t width,
                         uint8_t height)
{
    const int fd = open(devnode, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            std::fprintf(stderr,
                         "kestrin-agent: no permission to open %s (%s); the udev rule 70-kestrin-pen.rules "
                         "(in /usr/lib/udev/rules.d or /etc/udev/rules.d) gives the logged-in user access "
                         "to listed receivers: install it, then plug the receiver in again\n",
                         devnode, idText.c_str());
        } else {
            std::fprintf(stderr, "kestrin-agent: cannot open %s (%s): %s\n", devnode, idText.c_str(),
                         std::strerror(error));
        }
        return;
    }
    if (!nodeCarriesConfigurationReport(fd)) {
        std::printf("kestrin-agent: %s (%s) has no configuration report; left alone\n", devnode, idText.c_str());
        close(fd);
        return;
    }

    HidrawExchange exchange{fd, false, 0};
    const ReportTransport transport{&exchange, ourSendFeature, ourGetFeature};
    const DiagnosticSink sink{&exchange, ourWriteDiagnostic};
    exchangeFeatureReports(transport, sink, mode, width, height);
    close(fd);

    const char* modeName = mode == kOutputModeDigitizer ? "digitizer" : "mouse";
    if (exchange.readBackFailed) {
        // The shared exchange stays silent here; the agent must not let it pass
        // for a confirmed configuration.
        std::fprintf(stderr,
                     "kestrin-agent: %s (%s): the receiver did not report its settings back; "
                     "%s mode and aspect ratio %u:%u are not confirmed\n",
                     devnode, idText.c_str(), modeName, unsigned(width), unsigned(height));
    } else if (exchange.diagnostics != 0) {
        std::fprintf(stderr, "kestrin-agent: %s (%s): configuration failed, see the lines above\n", devnode,
                     idText.c_str());
    } else {
        std::printf("kestrin-agent: configured %s (%s): %s mode, aspect ratio %u:%u, confirmed by the receiver\n",
                    devnode, idText.c_str(), modeName, unsigned(width), unsigned(height));
    }
}
