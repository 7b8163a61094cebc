// The stand-in IOKit: a registry of HID services that follows the channel
// folder, matching and notifications delivered through a notification port's
// run-loop source, iterators, registry properties, and the HID device
// interface reached through the plug-in bridge, with an emulated receiver
// (the firmware model, kept in the channel folder) behind it.
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDLib.h>

#include "cf_objects.h"
#include "device_channel.h"
#include "device_watch.h"
#include "standin_internal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

namespace {

struct Notification;

struct Service {
    ServiceDescription description;
    bool attached = true;
};

struct Notification {
    bool firstMatch = false;
    CFDictionaryRef matching = nullptr;  // the reference the registration consumed
    IOServiceMatchingCallback callback = nullptr;
    void* refCon = nullptr;
    IONotificationPortRef port = nullptr;
    std::deque<io_object_t> queue;
    bool armed = false;  // set when the iterator has been drained
};

struct IoObject {
    long userRefs = 0;
    Service* service = nullptr;            // one of these two
    Notification* notification = nullptr;
};

// Never destroyed: the report at process exit still reads them.
std::map<io_object_t, IoObject>& gObjects = *new std::map<io_object_t, IoObject>;
io_object_t gNextHandle = 0x1003;
std::map<std::string, io_object_t>& gAttached = *new std::map<std::string, io_object_t>;  // name -> service
std::vector<io_object_t>& gNotifications = *new std::vector<io_object_t>;  // iterators, in registration order
int gWatchFd = -1;
std::string& gFolder = *new std::string;
bool gRegistryReady = false;
unsigned gIdleCount = 0;

// Failures of the framework itself, for the agent's start-up paths:
// ORVANE_STANDIN_FAIL holds words: "matching" (the first IOServiceMatching
// yields nothing), "matching-2" (the second one), "port" (no notification
// port). ORVANE_STANDIN_SLOW_MATCHING=MS makes the first IOServiceMatching take
// that long, so that a signal can be sent during start-up.
bool frameworkFails(const std::string& what)
{
    const char* words = std::getenv("ORVANE_STANDIN_FAIL");
    if (!words)
        return false;
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        if (word == what)
            return true;
    }
    return false;
}

io_object_t newHandle()
{
    io_object_t handle = gNextHandle;
    gNextHandle += 4;
    return handle;
}

void writeStatus()
{
    if (gFolder.empty())
        return;
    std::string status = "idle " + std::to_string(++gIdleCount) + "\n";
    // Services that notifications hold for the program and that it has not
    // taken yet: an iterator that is never drained keeps them for ever.
    size_t waiting = 0;
    for (io_object_t iterator : gNotifications)
        waiting += gObjects[iterator].notification->queue.size();
    status += "waiting " + std::to_string(waiting) + "\n";
    for (const auto& entry : gAttached) {
        const Service* service = gObjects[entry.second].service;
        status += "service " + entry.first + " " + service->description.plug + "\n";
    }
    channelWriteFileAtomically(gFolder + "/status", status);
}

void noteRunLoopStarted()
{
    if (!gFolder.empty())
        channelLog(gFolder, "run loop");
}

void ensureRegistry()
{
    // A process follows one folder; an in-process test may move to another.
    if (gRegistryReady && channelFolder() == gFolder)
        return;
    if (gWatchFd >= 0)
        close(gWatchFd);
    gWatchFd = -1;
    gRegistryReady = true;
    gFolder = channelFolder();
    if (!gFolder.empty()) {
        channelPrepare(gFolder);
        gWatchFd = deviceWatchOpen(channelServicesFolder(gFolder));
    }
    standinSetRunLoopHooks(writeStatus, noteRunLoopStarted);
}

bool numberIs(CFTypeRef value, bool present, int32_t expected)
{
    if (!present || !value)
        return false;
    const auto* base = static_cast<const CfBase*>(value);
    if (std::strcmp(base->kind, "CFNumber") != 0)
        return false;
    return static_cast<const __CFNumber*>(value)->value == expected;
}

bool matches(CFDictionaryRef matching, const ServiceDescription& d)
{
    const bool hasVendor = d.hasMatch || d.hasVendor;
    const bool hasProduct = d.hasMatch || d.hasProduct;
    const int32_t vendor = d.hasMatch ? d.matchVendor : d.vendor;
    const int32_t product = d.hasMatch ? d.matchProduct : d.product;
    for (const auto& entry : matching->entries) {
        const std::string key = cfStringText(static_cast<CFStringRef>(entry.first));
        if (key == "IOProviderClass") {
            if (cfStringText(static_cast<CFStringRef>(entry.second)) != "IOHIDDevice")
                return false;
        } else if (key == kIOHIDVendorIDKey) {
            if (!numberIs(entry.second, hasVendor, vendor))
                return false;
        } else if (key == kIOHIDProductIDKey) {
            if (!numberIs(entry.second, hasProduct, product))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void post(Notification* notification, io_object_t service);

void deliverTo(bool firstMatch, io_object_t handle)
{
    for (io_object_t iterator : gNotifications) {
        Notification* n = gObjects[iterator].notification;
        if (n->firstMatch == firstMatch && matches(n->matching, gObjects[handle].service->description))
            post(n, handle);
    }
}

void forgetServiceIfUnused(io_object_t handle)
{
    auto found = gObjects.find(handle);
    if (found == gObjects.end() || found->second.userRefs > 0 || found->second.service->attached)
        return;
    // Still queued in an iterator? Then the iterator keeps it.
    for (io_object_t iterator : gNotifications) {
        for (io_object_t queued : gObjects[iterator].notification->queue) {
            if (queued == handle)
                return;
        }
    }
    delete found->second.service;
    gObjects.erase(found);
}

// Brings the registry in line with the folder: removals first, then arrivals
// in name order.
void rescan()
{
    if (gFolder.empty())
        return;
    std::vector<ServiceDescription> present = channelListServices(gFolder);
    std::map<std::string, const ServiceDescription*> byName;
    for (const ServiceDescription& d : present)
        byName[d.name] = &d;

    std::vector<io_object_t> gone;
    for (const auto& entry : gAttached) {
        auto now = byName.find(entry.first);
        if (now == byName.end() || now->second->plug != gObjects[entry.second].service->description.plug)
            gone.push_back(entry.second);
    }
    for (io_object_t handle : gone) {
        Service* service = gObjects[handle].service;
        service->attached = false;
        gAttached.erase(service->description.name);
        deliverTo(false, handle);
        forgetServiceIfUnused(handle);
    }
    for (const ServiceDescription& d : present) {
        if (gAttached.count(d.name))
            continue;
        io_object_t handle = newHandle();
        IoObject object;
        object.service = new Service{d, true};
        gObjects[handle] = object;
        gAttached[d.name] = handle;
        deliverTo(true, handle);
    }
}

// ---- device interface and plug-in -------------------------------------------

struct DeviceInterface {
    IOHIDDeviceInterface122* table;
    long refs;
    std::string name;
    std::string plug;
    unsigned delayMs;
    bool opened;
};

struct PlugIn {
    IOCFPlugInInterface* table;
    long refs;
    std::string name;
    std::string plug;
    unsigned delayMs;
    bool queryFails;
};

DeviceInterface* deviceOf(void* self) { return reinterpret_cast<DeviceInterface*>(self); }

// Interfaces released for the last time keep their memory: the program reaches
// an interface through its table pointer, so a Release once too often reads
// the interface itself. Kept, it reads a live table whose Release sees the
// interface is no longer tracked and reports it, on every build, instead of
// reading freed memory.
std::vector<DeviceInterface*>& gReleasedDevices = *new std::vector<DeviceInterface*>;

bool stillAttached(const DeviceInterface* d)
{
    auto found = gAttached.find(d->name);
    return found != gAttached.end() && gObjects[found->second].service->description.plug == d->plug;
}

void logCall(const DeviceInterface* d, const std::string& what)
{
    if (!gFolder.empty())
        channelLog(gFolder, d->name + " " + what);
}

const char* reportTypeName(IOHIDReportType type)
{
    switch (type) {
    case kIOHIDReportTypeInput: return "input";
    case kIOHIDReportTypeOutput: return "output";
    case kIOHIDReportTypeFeature: return "feature";
    default: return "unknown";
    }
}

std::string callText(const char* call, IOHIDReportType type, UInt32 id, UInt32 size, UInt32 timeout,
                     bool callback)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %u %u %ums%s", call, reportTypeName(type), id, size, timeout,
                  callback ? " async" : "");
    return text;
}

// The receiver takes delayMs to answer; past the timeout the call gives up.
bool answersInTime(const DeviceInterface* d, UInt32 timeoutMS)
{
    if (d->delayMs > timeoutMS) {
        standinSleepMs(timeoutMS);
        return false;
    }
    standinSleepMs(d->delayMs);
    return true;
}

// False, and noted, for a call through an interface already released.
bool deviceAlive(void* self, const char* call)
{
    if (standinIsTracked(self))
        return true;
    standinNoteMisuse(std::string("used after release: ") + call + " of a HID device interface already freed");
    return false;
}

ULONG deviceAddRef(void* self) { return static_cast<ULONG>(++deviceOf(self)->refs); }

ULONG deviceRelease(void* self)
{
    if (!standinIsTracked(self)) {
        standinNoteMisuse("over-released: Release of a HID device interface already freed");
        return 0;
    }
    DeviceInterface* d = deviceOf(self);
    if (--d->refs > 0)
        return static_cast<ULONG>(d->refs);
    logCall(d, d->opened ? "release (still open)" : "release");
    standinUntrack(d);
    gReleasedDevices.push_back(d);
    return 0;
}

HRESULT deviceQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    if (cfUuidIs(iid, kIOHIDDeviceInterfaceID)) {
        deviceAddRef(self);
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IOReturn deviceOpen(void* self, IOOptionBits options)
{
    if (!deviceAlive(self, "open"))
        return kIOReturnNotAttached;
    DeviceInterface* d = deviceOf(self);
    logCall(d, "open " + std::to_string(options));
    if (!stillAttached(d))
        return kIOReturnNoDevice;
    if (d->opened)
        return kIOReturnExclusiveAccess;
    ReceiverState state;
    if (!channelReadReceiver(gFolder, d->name, state))
        return kIOReturnNoDevice;
    if (state.faults.openFails)
        return kIOReturnExclusiveAccess;
    d->opened = true;
    return kIOReturnSuccess;
}

IOReturn deviceClose(void* self)
{
    if (!deviceAlive(self, "close"))
        return kIOReturnNotAttached;
    DeviceInterface* d = deviceOf(self);
    logCall(d, "close");
    if (!d->opened)
        return kIOReturnNotOpen;
    d->opened = false;
    return kIOReturnSuccess;
}

IOReturn deviceSetReport(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                         UInt32 reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                         void* callbackTarget, void* callbackRefcon)
{
    if (!deviceAlive(self, "setReport"))
        return kIOReturnNotAttached;
    DeviceInterface* d = deviceOf(self);
    std::string text = callText("setReport", reportType, reportID, reportBufferSize, timeoutMS,
                                callback || callbackTarget || callbackRefcon);
    if (reportBuffer && reportBufferSize >= 4) {
        const auto* b = static_cast<const uint8_t*>(reportBuffer);
        char head[32];
        std::snprintf(head, sizeof head, " %02x %02x %02x %02x", b[0], b[1], b[2], b[3]);
        text += head;
    }
    logCall(d, text);
    if (!d->opened)
        return kIOReturnNotOpen;
    if (callback)
        return kIOReturnUnsupported;  // only synchronous calls are emulated
    if (!reportBuffer || reportType != kIOHIDReportTypeOutput || reportID != kReportId)
        return kIOReturnBadArgument;
    if (!stillAttached(d))
        return kIOReturnNotAttached;
    if (!answersInTime(d, timeoutMS))
        return kIOReturnTimeout;
    bool accepted = false;
    bool ok = channelUpdateReceiver(gFolder, d->name, [&](ReceiverState& state) {
        accepted = receiverAcceptReport(state, static_cast<const uint8_t*>(reportBuffer), reportBufferSize);
        return true;
    });
    if (!ok)
        return kIOReturnNoDevice;
    return accepted ? kIOReturnSuccess : kIOReturnError;
}

IOReturn deviceGetReport(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                         UInt32* reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                         void* callbackTarget, void* callbackRefcon)
{
    if (!deviceAlive(self, "getReport"))
        return kIOReturnNotAttached;
    DeviceInterface* d = deviceOf(self);
    logCall(d, callText("getReport", reportType, reportID, reportBufferSize ? *reportBufferSize : 0, timeoutMS,
                        callback || callbackTarget || callbackRefcon));
    if (!d->opened)
        return kIOReturnNotOpen;
    if (callback)
        return kIOReturnUnsupported;
    if (!reportBuffer || !reportBufferSize || reportType != kIOHIDReportTypeInput || reportID != kReportId ||
        *reportBufferSize < kReportLength)
        return kIOReturnBadArgument;
    if (!stillAttached(d))
        return kIOReturnNotAttached;
    if (!answersInTime(d, timeoutMS))
        return kIOReturnTimeout;
    bool answered = false;
    bool ok = channelUpdateReceiver(gFolder, d->name, [&](ReceiverState& state) {
        answered = receiverReadBack(state, static_cast<uint8_t*>(reportBuffer), kReportLength);
        return true;
    });
    if (!ok)
        return kIOReturnNoDevice;
    if (!answered)
        return kIOReturnError;
    *reportBufferSize = kReportLength;
    return kIOReturnSuccess;
}

PlugIn* plugInOf(void* self) { return reinterpret_cast<PlugIn*>(self); }

// Kept like released device interfaces, for the same reason.
std::vector<PlugIn*>& gReleasedPlugIns = *new std::vector<PlugIn*>;

ULONG plugInAddRef(void* self) { return static_cast<ULONG>(++plugInOf(self)->refs); }

ULONG plugInRelease(void* self)
{
    if (!standinIsTracked(self)) {
        standinNoteMisuse("over-released: Release of an IOCFPlugInInterface already freed");
        return 0;
    }
    PlugIn* p = plugInOf(self);
    if (--p->refs > 0)
        return static_cast<ULONG>(p->refs);
    standinUntrack(p);
    gReleasedPlugIns.push_back(p);
    return 0;
}

HRESULT plugInQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    PlugIn* p = plugInOf(self);
    if (!ppv)
        return E_NOINTERFACE;
    *ppv = nullptr;
    if (p->queryFails || !cfUuidIs(iid, kIOHIDDeviceInterfaceID))
        return E_NOINTERFACE;
    auto* d = new DeviceInterface{new IOHIDDeviceInterface122, 1, p->name, p->plug, p->delayMs, false};
    std::memset(d->table, 0, sizeof *d->table);
    d->table->QueryInterface = deviceQueryInterface;
    d->table->AddRef = deviceAddRef;
    d->table->Release = deviceRelease;
    d->table->open = deviceOpen;
    d->table->close = deviceClose;
    d->table->setReport = deviceSetReport;
    d->table->getReport = deviceGetReport;
    standinTrack(d, "IOHIDDeviceInterface");
    *ppv = d;
    return S_OK;
}

// ---- notification port --------------------------------------------------------

int portFd(void*) { return gWatchFd; }

void portPerform(void* info);

}  // namespace

struct IONotificationPort {
    CFRunLoopSourceRef source;
    std::vector<io_object_t> pending;  // notifications to call back, in order
    bool destroyed;
};

namespace {

void post(Notification* notification, io_object_t service)
{
    notification->queue.push_back(service);
    if (!notification->armed || !notification->port || notification->port->destroyed)
        return;
    notification->armed = false;
    for (io_object_t iterator : gNotifications) {
        if (gObjects[iterator].notification == notification)
            notification->port->pending.push_back(iterator);
    }
    standinSignalSource(notification->port->source);
}

void portPerform(void* info)
{
    auto* port = static_cast<IONotificationPort*>(info);
    if (gWatchFd >= 0)
        deviceWatchDrain(gWatchFd);
    rescan();
    std::vector<io_object_t> pending;
    pending.swap(port->pending);
    for (io_object_t iterator : pending) {
        auto found = gObjects.find(iterator);
        if (found == gObjects.end() || !found->second.notification || port->destroyed)
            continue;
        Notification* n = found->second.notification;
        n->callback(n->refCon, iterator);
    }
}

void releaseNotification(io_object_t iterator)
{
    Notification* n = gObjects[iterator].notification;
    std::deque<io_object_t> queued;
    queued.swap(n->queue);
    for (auto it = gNotifications.begin(); it != gNotifications.end(); ++it) {
        if (*it == iterator) {
            gNotifications.erase(it);
            break;
        }
    }
    CFRelease(n->matching);
    delete n;
    gObjects.erase(iterator);
    for (io_object_t service : queued)
        forgetServiceIfUnused(service);
}

}  // namespace

std::string standinIoReport()
{
    std::string report;
    for (const auto& entry : gObjects) {
        if (entry.second.userRefs <= 0)
            continue;
        char handle[16];
        std::snprintf(handle, sizeof handle, "0x%x", entry.first);
        if (entry.second.service)
            report += std::string("leaked io_object_t ") + handle + " (service " +
                      entry.second.service->description.name + ", references " +
                      std::to_string(entry.second.userRefs) + ")\n";
        else
            report += std::string("leaked io_object_t ") + handle + " (notification iterator)\n";
    }
    return report;
}

void standinIoForget()
{
    for (auto& entry : gObjects)
        entry.second.userRefs = 0;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t)
{
    if (frameworkFails("port"))
        return nullptr;
    ensureRegistry();
    auto* port = new IONotificationPort;
    port->destroyed = false;
    port->source = standinCreateSource({portFd, portPerform}, port);
    standinTrack(port, "IONotificationPort");
    return port;
}

void IONotificationPortDestroy(IONotificationPortRef notify)
{
    if (!notify || !standinIsTracked(notify)) {
        standinNoteMisuse("IONotificationPortDestroy of a port not alive");
        return;
    }
    notify->destroyed = true;
    for (io_object_t iterator : gNotifications) {
        if (gObjects[iterator].notification->port == notify)
            gObjects[iterator].notification->port = nullptr;
    }
    CFRunLoopSourceInvalidate(notify->source);
    CFRelease(notify->source);
    standinUntrack(notify);
    delete notify;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify)
{
    return notify ? notify->source : nullptr;
}

CFMutableDictionaryRef IOServiceMatching(const char* name)
{
    static unsigned calls = 0;
    ++calls;
    const char* slow = std::getenv("ORVANE_STANDIN_SLOW_MATCHING");
    if (slow && calls == 1)
        standinSleepMs(static_cast<unsigned>(std::strtoul(slow, nullptr, 10)));
    if (!name || frameworkFails(calls == 1 ? "matching" : "matching-" + std::to_string(calls)))
        return nullptr;
    CFMutableDictionaryRef matching =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(matching, CFSTR("IOProviderClass"), __CFStringMakeConstantString(name));
    return matching;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const io_name_t notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification)
{
    if (!matching)
        return kIOReturnBadArgument;
    const bool firstMatch = std::strcmp(notificationType, kIOFirstMatchNotification) == 0;
    const bool terminated = std::strcmp(notificationType, kIOTerminatedNotification) == 0;
    if (!notifyPort || notifyPort->destroyed || !callback || !notification || (!firstMatch && !terminated)) {
        CFRelease(matching);  // consumed in every case
        return kIOReturnBadArgument;
    }
    ensureRegistry();
    rescan();
    auto* n = new Notification;
    n->firstMatch = firstMatch;
    n->matching = matching;
    n->callback = callback;
    n->refCon = refCon;
    n->port = notifyPort;
    if (firstMatch) {
        for (const auto& entry : gAttached) {
            if (matches(matching, gObjects[entry.second].service->description))
                n->queue.push_back(entry.second);
        }
    }
    io_object_t handle = newHandle();
    IoObject object;
    object.userRefs = 1;
    object.notification = n;
    gObjects[handle] = object;
    gNotifications.push_back(handle);
    *notification = handle;
    return kIOReturnSuccess;
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    auto found = gObjects.find(iterator);
    if (found == gObjects.end() || !found->second.notification)
        return IO_OBJECT_NULL;
    Notification* n = found->second.notification;
    if (n->queue.empty()) {
        n->armed = true;  // drained: the next match calls back again
        return IO_OBJECT_NULL;
    }
    io_object_t service = n->queue.front();
    n->queue.pop_front();
    ++gObjects[service].userRefs;
    return service;
}

kern_return_t IOObjectRetain(io_object_t object)
{
    auto found = gObjects.find(object);
    if (found == gObjects.end() || found->second.userRefs <= 0)
        return kIOReturnBadArgument;
    ++found->second.userRefs;
    return kIOReturnSuccess;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    auto found = gObjects.find(object);
    if (found == gObjects.end() || found->second.userRefs <= 0) {
        char text[80];
        std::snprintf(text, sizeof text, "over-released: IOObjectRelease of io_object_t 0x%x", object);
        standinNoteMisuse(text);
        return kIOReturnBadArgument;
    }
    if (--found->second.userRefs > 0)
        return kIOReturnSuccess;
    if (found->second.notification)
        releaseNotification(object);
    else
        forgetServiceIfUnused(object);
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef allocator, IOOptionBits)
{
    if (!properties)
        return kIOReturnBadArgument;
    *properties = nullptr;
    auto found = gObjects.find(entry);
    if (found == gObjects.end() || !found->second.service || found->second.userRefs <= 0)
        return kIOReturnBadArgument;
    const ServiceDescription& d = found->second.service->description;
    if (d.propertiesFail)
        return kIOReturnError;
    CFMutableDictionaryRef dictionary =
        CFDictionaryCreateMutable(allocator, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dictionary, CFSTR("IOProviderClass"), CFSTR("IOHIDDevice"));
    const struct {
        bool present;
        int32_t value;
        CFStringRef key;
    } ids[] = {{d.hasVendor, d.vendor, CFSTR(kIOHIDVendorIDKey)}, {d.hasProduct, d.product, CFSTR(kIOHIDProductIDKey)}};
    for (const auto& id : ids) {
        if (!id.present)
            continue;
        CFNumberRef number = CFNumberCreate(allocator, kCFNumberSInt32Type, &id.value);
        CFDictionarySetValue(dictionary, id.key, number);
        CFRelease(number);
    }
    *properties = dictionary;
    return kIOReturnSuccess;
}

kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore)
{
    if (!theInterface || !theScore)
        return kIOReturnBadArgument;
    *theInterface = nullptr;
    auto found = gObjects.find(service);
    if (found == gObjects.end() || !found->second.service || found->second.userRefs <= 0)
        return kIOReturnBadArgument;
    if (!CFEqual(pluginType, kIOHIDDeviceUserClientTypeID) || !CFEqual(interfaceType, kIOCFPlugInInterfaceID))
        return kIOReturnUnsupported;
    const Service* s = found->second.service;
    if (s->description.plugInFails || !s->attached)
        return kIOReturnError;
    auto* p = new PlugIn{new IOCFPlugInInterface, 1, s->description.name, s->description.plug,
                         s->description.delayMs, s->description.queryInterfaceFails};
    std::memset(p->table, 0, sizeof *p->table);
    p->table->QueryInterface = plugInQueryInterface;
    p->table->AddRef = plugInAddRef;
    p->table->Release = plugInRelease;
    p->table->version = 1;
    standinTrack(p, "IOCFPlugInInterface");
    *theInterface = reinterpret_cast<IOCFPlugInInterface**>(p);
    *theScore = 0;
    return kIOReturnSuccess;
}
