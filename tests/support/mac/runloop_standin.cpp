// The stand-in's run loop: one per process (the agent has one thread). It
// performs signalled sources, then blocks in poll() on the file descriptors of
// its sources and on its own wake-up pipe. There are no timers: while nothing
// happens, the thread sleeps in poll() without a timeout.
#include <CoreFoundation/CoreFoundation.h>

#include "cf_objects.h"
#include "standin_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

struct __CFRunLoopSource {
    CfBase base;
    StandinSourceOps ops;
    void* info;
    CFTypeRef owner;  // retained (a CFFileDescriptor), or none
    bool valid;
    bool signalled;
};

struct __CFRunLoop {
    CfBase base;
    std::vector<CFRunLoopSourceRef> sources;
    bool stopRequested;
    int wake[2];
};

struct __CFFileDescriptor {
    CfBase base;
    int fd;
    bool closeOnInvalidate;
    bool valid;
    CFOptionFlags enabled;
    CFFileDescriptorCallBack callout;
    CFFileDescriptorContext context;
};

const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

namespace {

void (*gIdleHook)() = nullptr;
void (*gStartedHook)() = nullptr;

void destroyNothing(CfBase*) {}

void destroySource(CfBase* base)
{
    auto* source = reinterpret_cast<__CFRunLoopSource*>(base);
    if (source->owner)
        CFRelease(source->owner);
    delete source;
}

void destroyFileDescriptor(CfBase* base)
{
    auto* f = reinterpret_cast<__CFFileDescriptor*>(base);
    if (f->valid && f->closeOnInvalidate)
        close(f->fd);
    if (f->context.release && f->context.info)
        f->context.release(f->context.info);
    delete f;
}

void removeFromLoop(CFRunLoopRef loop, CFRunLoopSourceRef source)
{
    auto found = std::find(loop->sources.begin(), loop->sources.end(), source);
    if (found == loop->sources.end())
        return;
    loop->sources.erase(found);
    CFRelease(source);
}

void wake(CFRunLoopRef loop)
{
    const char byte = 1;
    ssize_t ignored = write(loop->wake[1], &byte, 1);  // a full pipe already wakes
    (void)ignored;
}

int fileDescriptorFd(void* info)
{
    auto* f = static_cast<__CFFileDescriptor*>(info);
    return (f->valid && (f->enabled & kCFFileDescriptorReadCallBack)) ? f->fd : -1;
}

void fileDescriptorPerform(void* info)
{
    auto* f = static_cast<__CFFileDescriptor*>(info);
    if (!f->valid || !(f->enabled & kCFFileDescriptorReadCallBack))
        return;
    f->enabled &= ~static_cast<CFOptionFlags>(kCFFileDescriptorReadCallBack);  // one-shot
    if (f->callout)
        f->callout(f, kCFFileDescriptorReadCallBack, f->context.info);
}

}  // namespace

CFRunLoopSourceRef standinCreateSource(const StandinSourceOps& ops, void* info)
{
    auto* source = new __CFRunLoopSource;
    source->base = {kCfMagic, "CFRunLoopSource", 1, false, destroySource};
    source->ops = ops;
    source->info = info;
    source->owner = nullptr;
    source->valid = true;
    source->signalled = false;
    cfTrackNew(&source->base);
    return source;
}

void standinSignalSource(CFRunLoopSourceRef source)
{
    if (!source || !source->valid)
        return;
    source->signalled = true;
    CFRunLoopWakeUp(CFRunLoopGetCurrent());
}

void standinSetRunLoopHooks(void (*idle)(), void (*started)())
{
    gIdleHook = idle;
    gStartedHook = started;
}

void standinSleepMs(unsigned ms)
{
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

CFRunLoopRef CFRunLoopGetCurrent(void)
{
    static CFRunLoopRef loop = [] {
        auto* l = new __CFRunLoop;
        l->base = {kCfMagic, "CFRunLoop", 1, false, destroyNothing};
        cfMakeImmortal(&l->base);
        l->stopRequested = false;
        if (pipe2(l->wake, O_CLOEXEC | O_NONBLOCK) != 0)
            l->wake[0] = l->wake[1] = -1;
        return l;
    }();
    return loop;
}

CFRunLoopRef CFRunLoopGetMain(void) { return CFRunLoopGetCurrent(); }

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    if (!loop || !source || !source->valid)
        return;
    if (std::find(loop->sources.begin(), loop->sources.end(), source) != loop->sources.end())
        return;
    CFRetain(source);
    loop->sources.push_back(source);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    if (loop && source)
        removeFromLoop(loop, source);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source)
{
    if (!source || !source->valid)
        return;
    source->valid = false;
    removeFromLoop(CFRunLoopGetCurrent(), source);
}

void CFRunLoopStop(CFRunLoopRef loop)
{
    if (!loop)
        return;
    loop->stopRequested = true;
    wake(loop);
}

void CFRunLoopWakeUp(CFRunLoopRef loop)
{
    if (loop)
        wake(loop);
}

void CFRunLoopRun(void)
{
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    loop->stopRequested = false;
    if (gStartedHook)
        gStartedHook();
    for (;;) {
        if (loop->stopRequested) {
            loop->stopRequested = false;
            return;
        }
        if (loop->sources.empty())
            return;  // nothing could ever wake it

        // Every source stays alive while it is being performed, even if its
        // handler removes or releases it.
        std::vector<CFRunLoopSourceRef> sources = loop->sources;
        for (CFRunLoopSourceRef s : sources)
            CFRetain(s);

        bool performed = false;
        for (CFRunLoopSourceRef s : sources) {
            if (s->valid && s->signalled && !loop->stopRequested) {
                s->signalled = false;
                s->ops.perform(s->info);
                performed = true;
            }
        }

        if (!loop->stopRequested) {
            std::vector<pollfd> fds;
            std::vector<CFRunLoopSourceRef> owners;
            fds.push_back({loop->wake[0], POLLIN, 0});
            owners.push_back(nullptr);
            for (CFRunLoopSourceRef s : sources) {
                int fd = s->valid && s->ops.fdOf ? s->ops.fdOf(s->info) : -1;
                if (fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    owners.push_back(s);
                }
            }
            bool pending = performed;
            for (CFRunLoopSourceRef s : sources)
                pending = pending || (s->valid && s->signalled);
            if (!pending && gIdleHook)
                gIdleHook();
            int ready = poll(fds.data(), fds.size(), pending ? 0 : -1);
            if (ready > 0) {
                if (fds[0].revents) {
                    char drain[64];
                    while (read(loop->wake[0], drain, sizeof drain) > 0) {
                    }
                }
                for (size_t i = 1; i < fds.size() && !loop->stopRequested; ++i) {
                    if (fds[i].revents && owners[i]->valid)
                        owners[i]->ops.perform(owners[i]->info);
                }
            }
        }
        for (CFRunLoopSourceRef s : sources)
            CFRelease(s);
    }
}

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context)
{
    if (fd < 0)
        return nullptr;
    auto* f = new __CFFileDescriptor;
    f->base = {kCfMagic, "CFFileDescriptor", 1, false, destroyFileDescriptor};
    f->fd = fd;
    f->closeOnInvalidate = closeOnInvalidate;
    f->valid = true;
    f->enabled = 0;
    f->callout = callout;
    f->context = context ? *context : CFFileDescriptorContext{0, nullptr, nullptr, nullptr, nullptr};
    if (f->context.retain && f->context.info)
        f->context.info = f->context.retain(f->context.info);
    cfTrackNew(&f->base);
    return f;
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f)
{
    return f ? f->fd : -1;
}

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes)
{
    if (f && f->valid) {
        f->enabled |= callBackTypes;
        CFRunLoopWakeUp(CFRunLoopGetCurrent());
    }
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes)
{
    if (f)
        f->enabled &= ~callBackTypes;
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef f)
{
    if (!f || !f->valid)
        return;
    // Its run-loop sources go with it.
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    std::vector<CFRunLoopSourceRef> sources = loop->sources;
    for (CFRunLoopSourceRef s : sources) {
        if (s->owner == f)
            CFRunLoopSourceInvalidate(s);
    }
    if (f->closeOnInvalidate)
        close(f->fd);
    f->valid = false;
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f, CFIndex)
{
    if (!f || !f->valid)
        return nullptr;
    CFRunLoopSourceRef source = standinCreateSource({fileDescriptorFd, fileDescriptorPerform}, f);
    CFRetain(f);
    source->owner = f;
    return source;
}
