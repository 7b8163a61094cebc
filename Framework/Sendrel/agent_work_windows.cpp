// The agent's work on receivers: the start-up pass, the arrival pass and, for
// an agent that follows the screen, the passes after a display change and
// after a resume. One work thread does it all, one piece after the other in
// the order the window handed it over, so every receiver gets its reports in
// the same order as if the window did the work itself.
//
// Why a thread of its own: a receiver that never answers keeps each feature
// report call waiting until the USB stack gives up on the control transfer
// (5 s on Windows), three calls per configuration. The system sends device
// arrivals to the window with a bounded wait (SendMessageTimeout, giving up
// on a window that does not answer in time, or at once on one it takes for
// hung), so a window busy with such a receiver would lose the arrivals of
// other receivers. The window waits for the work it hands over at most
// kHandOverWait and then answers; the work goes on behind it. Healthy
// receivers are done long before that, so the window answers once the work is
// done, as it always has.
#include "sendrel.h"

#include <cstddef>
#include <cwchar>

#include "protocol/device_id.h"

namespace {

enum WorkKind { kWorkStartUpPass, kWorkArrival, kWorkDisplayChange, kWorkResume };

// One piece of work, allocated to hold its path (arrivals) after the fixed part.
struct Work {
    Work* next;
    int kind;
    wchar_t path[1];
};

CRITICAL_SECTION gWorkLock;       // guards the queue
Work* gWorkHead = nullptr;        // handed over, not yet begun, oldest first
Work* gWorkTail = nullptr;
HANDLE gWorkQueued = nullptr;     // auto-reset: work queued, or the end asked for
HANDLE gWorkDone = nullptr;       // manual-reset: set while no work is queued or under way
HANDLE gWorkThread = nullptr;
volatile LONG gWorkEnding = 0;    // 1 once the agent is ending

bool workEnding()
{
    return InterlockedCompareExchange(&gWorkEnding, 0, 0) != 0;
}

void doWork(int kind, const wchar_t* path)
{
    switch (kind) {
    case kWorkStartUpPass:
        configureAllDevices();
        break;
    case kWorkArrival:
        OutputDebugStringW(path);
        configureArrivedDevices(path);
        break;
    case kWorkDisplayChange:
        if (takeScreenAspectRatio())
            configureAllDevices();
        break;
    case kWorkResume:
        takeScreenAspectRatio();
        configureAllDevices();
        break;
    }
}

DWORD WINAPI ourWorkThread(void*)
{
    for (;;) {
        EnterCriticalSection(&gWorkLock);
        Work* work = gWorkHead;
        if (work != nullptr) {
            gWorkHead = work->next;
            if (gWorkHead == nullptr)
                gWorkTail = nullptr;
        } else {
            SetEvent(gWorkDone);
        }
        LeaveCriticalSection(&gWorkLock);

        if (work != nullptr) {
            if (!workEnding())
                doWork(work->kind, work->path);
            HeapFree(GetProcessHeap(), 0, work);
        } else if (workEnding()) {
            return 0;
        } else {
            WaitForSingleObject(gWorkQueued, INFINITE);
        }
    }
}

void handOver(int kind, const wchar_t* path)
{
    if (gWorkThread == nullptr) {
        doWork(kind, path);
        return;
    }
    const size_t length = path != nullptr ? std::wcslen(path) : 0;
    auto* work = static_cast<Work*>(
        HeapAlloc(GetProcessHeap(), 0, offsetof(Work, path) + (length + 1) * sizeof(wchar_t)));
    if (work == nullptr) {
        // No memory left to queue it: done here once the thread has done
        // everything before it, so that the order still holds.
        WaitForSingleObject(gWorkDone, INFINITE);
        doWork(kind, path);
        return;
    }
    work->next = nullptr;
    work->kind = kind;
    work->path[0] = L'\0';
    if (path != nullptr)
        CopyMemory(work->path, path, (length + 1) * sizeof(wchar_t));

    EnterCriticalSection(&gWorkLock);
    const bool threadWasFree = WaitForSingleObject(gWorkDone, 0) == WAIT_OBJECT_0;
    if (gWorkTail != nullptr)
        gWorkTail->next = work;
    else
        gWorkHead = work;
    gWorkTail = work;
    ResetEvent(gWorkDone);
    LeaveCriticalSection(&gWorkLock);
    SetEvent(gWorkQueued);
    // Behind work that has already outlasted the wait, this work will too:
    // the window answers at once.
    if (threadWasFree)
        WaitForSingleObject(gWorkDone, kHandOverWait);
}

}  // namespace

void configureArrivedDevices(const wchar_t* path)
{
    // Every matching entry is configured, in list order; the configuration
    // looks the receiver up again by its ID string.
    for (size_t i = 0; i < gSupportedDevices.count && !workEnding(); ++i) {
        if (deviceIdMatchesPath(gSupportedDevices.ids[i], path))
            configureDevice(gSupportedDevices.ids[i]);
    }
}

void configureAllDevices()
{
    for (size_t i = 0; i < gSupportedDevices.count && !workEnding(); ++i) {
        OutputDebugStringW(gSupportedDevices.ids[i]);
        configureDevice(gSupportedDevices.ids[i]);
    }
}

bool takeScreenAspectRatio()
{
    const AspectRatioPair pair = getSmallestScreenAspectRatio();
    if (pair.width == gAspectRatioWidth && pair.height == gAspectRatioHeight)
        return false;
    gAspectRatioWidth = pair.width;
    gAspectRatioHeight = pair.height;
    return true;
}

bool startAgentWork()
{
    InitializeCriticalSection(&gWorkLock);
    gWorkQueued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gWorkDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (gWorkQueued != nullptr && gWorkDone != nullptr)
        gWorkThread = CreateThread(nullptr, 0, ourWorkThread, nullptr, 0, nullptr);
    if (gWorkThread != nullptr)
        return true;
    if (gWorkQueued != nullptr)
        CloseHandle(gWorkQueued);
    if (gWorkDone != nullptr)
        CloseHandle(gWorkDone);
    gWorkQueued = gWorkDone = nullptr;
    return false;
}

void handOverStartUpPass()
{
    handOver(kWorkStartUpPass, nullptr);
}

void handOverArrival(const wchar_t* path)
{
    handOver(kWorkArrival, path);
}

void handOverDisplayChange()
{
    handOver(kWorkDisplayChange, nullptr);
}

void handOverResume()
{
    handOver(kWorkResume, nullptr);
}

void stopAgentWork()
{
    if (gWorkThread == nullptr)
        return;
    InterlockedExchange(&gWorkEnding, 1);
    SetEvent(gWorkQueued);
    WaitForSingleObject(gWorkThread, INFINITE);
    CloseHandle(gWorkThread);
    CloseHandle(gWorkQueued);
    CloseHandle(gWorkDone);
    gWorkThread = gWorkQueued = gWorkDone = nullptr;
    DeleteCriticalSection(&gWorkLock);
}
