// Orvane's entry: single-instance lock, signal handling, matching dictionaries
// for the two receiver models, IOKit notifications on the main run loop, and
// the clean end.
#include "arguments.h"
#include "orvane.h"
#include "receiver_models.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

static const char kSemaphoreName[] = "KestrinSemaphore";

// How a signal reaches the main thread. Almost nothing is allowed inside a
// signal handler (no printf, no IOKit, no CoreFoundation, not even
// CFRunLoopStop), so the handler only sets gEndRequested and writes one byte
// to this pipe; write() is async-signal-safe. The read end is watched by the
// main run loop through a CFFileDescriptor, whose callback stops the run loop,
// and main then ends the agent on its own thread. A report exchange that the
// signal interrupts therefore finishes before the end.
//
// Both ends of the pipe stay open until the process ends, also after the run
// loop has let go of the read end: a second signal during the clean end must
// find a reader, or its write() would raise SIGPIPE and kill the agent before
// it has removed the lock.
static int gSignalPipe[2] = {-1, -1};
static CFFileDescriptorRef gSignalDescriptor = NULL;
static CFRunLoopSourceRef gSignalSource = NULL;

void SignalHandler(int sigraised)
{
    (void)sigraised;
    const int savedErrno = errno;
    gEndRequested = 1;
    if (gSignalPipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(gSignalPipe[1], &byte, 1);  // non-blocking: a full pipe already wakes
        (void)ignored;
    }
    errno = savedErrno;
}

static void ourSignalPipeReadable(CFFileDescriptorRef descriptor, CFOptionFlags callBackTypes, void* info)
{
    (void)callBackTypes;
    (void)info;
    char drain[16];
    while (read(CFFileDescriptorGetNativeDescriptor(descriptor), drain, sizeof drain) > 0) {
    }
    if (gEndRequested)
        CFRunLoopStop(CFRunLoopGetCurrent());
    else
        CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
}

static int setUpSignalPipe(void)
{
    if (pipe(gSignalPipe) != 0)
        return 0;
    for (int i = 0; i < 2; ++i)
        fcntl(gSignalPipe[i], F_SETFD, FD_CLOEXEC);
    fcntl(gSignalPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    gSignalDescriptor = CFFileDescriptorCreate(kCFAllocatorDefault, gSignalPipe[0], false, ourSignalPipeReadable, NULL);
    if (gSignalDescriptor == NULL)
        return 0;
    gSignalSource = CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, gSignalDescriptor, 0);
    if (gSignalSource == NULL)
        return 0;
    CFRunLoopAddSource(CFRunLoopGetCurrent(), gSignalSource, kCFRunLoopDefaultMode);
    CFFileDescriptorEnableCallBacks(gSignalDescriptor, kCFFileDescriptorReadCallBack);
    return 1;
}

static void releaseSignalPipe(void)
{
    if (gSignalSource) {
        CFRunLoopSourceInvalidate(gSignalSource);
        CFRelease(gSignalSource);
        gSignalSource = NULL;
    }
    if (gSignalDescriptor) {
        CFFileDescriptorInvalidate(gSignalDescriptor);  // the pipe itself stays open
        CFRelease(gSignalDescriptor);
        gSignalDescriptor = NULL;
    }
}

static void releaseIterator(io_iterator_t* iterator)
{
    if (*iterator) {
        IOObjectRelease(*iterator);
        *iterator = 0;
    }
}

// The clean end, on the main thread. Never returns.
static void endAgentCleanly(void)
{
    printf("SignalHandler.\n");
    sem_close(my_semaphore);
    sem_unlink(kSemaphoreName);
    if (gNotifyPort) {
        IONotificationPortDestroy(gNotifyPort);
        gNotifyPort = NULL;
    }
    releaseIterator(&gAddedIterMorvale);
    releaseIterator(&gTerminateIterMorvale);
    releaseIterator(&gAddedIterKestrin);
    releaseIterator(&gTerminateIterKestrin);
    stopFollowingScreen();
    releaseSignalPipe();
    exit(0);
}

static void endIfRequested(void)
{
    if (gEndRequested)
        endAgentCleanly();
}

// Registers first-match and terminate notifications for one model, handling
// the receivers already attached and arming each notification by draining it.
static void watchModel(CFMutableDictionaryRef matchingDictionary, io_iterator_t* addedIter, io_iterator_t* terminateIter)
{
    CFRetain(matchingDictionary);  // each registration consumes one reference
    IOServiceAddMatchingNotification(gNotifyPort, kIOFirstMatchNotification, matchingDictionary, ourHIDDeviceAdded,
                                     NULL, addedIter);
    ourHIDDeviceAdded(NULL, *addedIter);
    IOServiceAddMatchingNotification(gNotifyPort, kIOTerminatedNotification, matchingDictionary,
                                     ourHIDDeviceTermanite, NULL, terminateIter);
    ourHIDDeviceTermanite(NULL, *terminateIter);
}

int main(int argc, const char* argv[])
{
    // Each line goes out when it is complete, also when standard output is a
    // pipe or a file (a log collected by launchd, or a test reading it).
    setvbuf(stdout, NULL, _IOLBF, 0);

    const AgentArguments arguments = readAgentArguments(argc, argv);
    if (arguments.showHelp) {
        fputs(kAgentUsage, stdout);
        return 0;
    }
    // Arguments it does not know change nothing, as before there were any;
    // a person who mistyped one is told so beside the diagnostics.
    for (const std::string& unknown : arguments.unknown)
        fprintf(stderr, "Orvane: ignoring the argument %s (Orvane --help lists the options)\n", unknown.c_str());
    gFollowScreen = arguments.followScreen ? 1 : 0;

    my_semaphore = sem_open(kSemaphoreName, O_CREAT | O_EXCL, 0677, 0);
    if (my_semaphore == SEM_FAILED) {
        printf("sem_open = SEM_FAILED return -1.\n");
        return -1;
    }

    // SIGTERM gets the same clean end as SIGINT: it is how the system stops
    // agents at logout, and without it the lock would outlive the agent.
    if (!setUpSignalPipe() || signal(SIGINT, SignalHandler) == SIG_ERR)
        printf("Could not establish new signal handler.\n");
    else if (signal(SIGTERM, SignalHandler) == SIG_ERR)
        printf("Could not establish new signal handler.\n");

    CFMutableDictionaryRef kestrinDictionary = NULL;
    if (!createMachingDictionaryWithVIDPID(&kestrinDictionary, kReceiverModels[0].vendorId,
                                           kReceiverModels[0].productId)) {
        printf("%s\n", kReceiverModels[0].dictionaryFailure);
        return -1;
    }
    CFMutableDictionaryRef morvaleDictionary = NULL;
    if (!createMachingDictionaryWithVIDPID(&morvaleDictionary, kReceiverModels[1].vendorId,
                                           kReceiverModels[1].productId)) {
        printf("%s\n", kReceiverModels[1].dictionaryFailure);
        return -1;
    }

    gNotifyPort = IONotificationPortCreate(kIOMasterPortDefault);
    if (gNotifyPort == NULL) {
        // Without a port no receiver could ever be announced: say so and
        // leave nothing behind, so that a later start can succeed.
        printf("Could not create IOKit notification port.\n");
        CFRelease(kestrinDictionary);
        CFRelease(morvaleDictionary);
        releaseSignalPipe();
        sem_close(my_semaphore);
        sem_unlink(kSemaphoreName);
        return -1;
    }
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(gNotifyPort), kCFRunLoopDefaultMode);
    // Before the receivers already attached are configured, so that a change
    // during their configuration is not missed.
    if (gFollowScreen)
        startFollowingScreen();

    watchModel(kestrinDictionary, &gAddedIterKestrin, &gTerminateIterKestrin);
    watchModel(morvaleDictionary, &gAddedIterMorvale, &gTerminateIterMorvale);
    // A signal that came during start-up ends the agent here, when it holds no
    // reference of its own any more (receivers not yet handled were skipped).
    endIfRequested();

    CFRunLoopRun();
    endIfRequested();
    return 0;
}
