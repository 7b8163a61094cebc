// soakdrive: plugs receivers into a running agent again and again, the way
// the system announces them, and checks every configuration.
//
//   soakdrive FIRST LAST LISTED-ID MATCHES OTHER-ID MODE WIDTH HEIGHT
//
// Runs cycles FIRST to LAST (the cycle number names the interfaces, so a run
// can be split into parts). Each cycle plugs a fresh receiver of the listed model in (a new interface
// in the emulated HID folder, KESTRIN_EMULATED_HID), sends its arrival as the
// system does (SendMessageTimeoutW, SMTO_ABORTIFHUNG, 2000 ms) and checks
// that it was configured MATCHES times (the number of list entries that match
// it), each time with the output-mode report MODE and the aspect-ratio report
// WIDTH:HEIGHT, byte for byte, and one read-back; then unplugs it. Then the
// same with a receiver of an unrelated model, OTHER-ID, which must be sent
// nothing. At the end it prints how many handles the agent's process holds,
// as seen from outside it (test_support_windows.h), and the counts:
//   cycle LAST handles H
//   cycles N listed L unrelated U failures F
// A failed cycle is described on standard error. Exit code 0 when every
// cycle passed and the agent is still there, 1 otherwise, 2 on a usage error.
#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support_windows.h"
#include "tests/support/receiver/receiver_model.h"

namespace {

const char kHidClassText[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
const GUID kHidClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

std::wstring gFolder;   // the emulated HID folder, Windows form
std::string gListed;    // interface lines already in the list before the soak

std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

std::string interfaceName(const std::string& model, unsigned cycle)
{
    char instance[40];
    std::snprintf(instance, sizeof instance, "#8&%x&0&0000#", cycle);
    return "hid#" + model + instance + kHidClassText;
}

bool plugIn(const std::string& name)
{
    return writeFile(gFolder + L"\\" + widen(name), receiverToText(ReceiverState())) &&
           writeFile(gFolder + L"\\interfaces", gListed + name + "\n");
}

void unplug(const std::string& name)
{
    writeFile(gFolder + L"\\interfaces", gListed);
    DeleteFileW((gFolder + L"\\" + widen(name)).c_str());
}

// The arrival record of an interface path, as the system fills it.
std::vector<unsigned char> arrivalRecord(const std::wstring& path)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<unsigned char> bytes(nameOffset + (path.size() + 1) * sizeof(wchar_t));
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(bytes.size());
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = kHidClass;
    std::memcpy(record->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return bytes;
}

bool announce(HWND window, const std::string& name)
{
    std::vector<unsigned char> record = arrivalRecord(L"\\\\?\\" + widen(name));
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()),
                               SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

bool readReceiver(const std::string& name, ReceiverState& state)
{
    return receiverFromText(readFile(gFolder + L"\\" + widen(name)), state);
}

ReportBytes report(uint8_t command, uint8_t a, uint8_t b)
{
    ReportBytes r{};
    r[0] = kReportId;
    r[1] = command;
    r[2] = a;
    r[3] = b;
    return r;
}

int usage()
{
    std::fprintf(stderr, "usage: soakdrive FIRST LAST LISTED-ID MATCHES OTHER-ID MODE WIDTH HEIGHT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 9)
        return usage();
    const unsigned long first = std::strtoul(argv[1], nullptr, 10);
    const unsigned long last = std::strtoul(argv[2], nullptr, 10);
    const std::string listedId = argv[3];
    const unsigned long matches = std::strtoul(argv[4], nullptr, 10);
    const std::string otherId = argv[5];
    const auto mode = static_cast<uint8_t>(std::strtoul(argv[6], nullptr, 10));
    const auto width = static_cast<uint8_t>(std::strtoul(argv[7], nullptr, 10));
    const auto height = static_cast<uint8_t>(std::strtoul(argv[8], nullptr, 10));
    wchar_t folder[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"KESTRIN_EMULATED_HID", folder, MAX_PATH * 2);
    if (first == 0 || last < first || n == 0 || n >= MAX_PATH * 2)
        return usage();
    gFolder = folder;
    if (gFolder[0] == L'/')
        gFolder = L"Z:" + gFolder;
    gFolder = windowsPath(gFolder.c_str());
    gListed = readFile(gFolder + L"\\interfaces");

    const HWND window = FindWindowW(L"Sendrel", nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "soakdrive: no agent window\n");
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE agent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);

    std::vector<ReportBytes> expected;
    for (unsigned long i = 0; i < matches; ++i) {
        expected.push_back(report(kCommandSetOutputMode, mode, 0));
        expected.push_back(report(kCommandSetAspectRatio, width, height));
    }

    unsigned long failures = 0, listed = 0, unrelated = 0;
    auto fail = [&](unsigned long cycle, const std::string& what) {
        ++failures;
        std::fprintf(stderr, "soakdrive: cycle %lu: %s\n", cycle, what.c_str());
    };
    for (unsigned long cycle = first; cycle <= last; ++cycle) {
        // A receiver of the listed model.
        const std::string pen = interfaceName(listedId, cycle);
        ReceiverState state;
        if (!plugIn(pen)) {
            fail(cycle, "cannot plug the listed receiver in");
        } else if (!announce(window, pen)) {
            fail(cycle, "the listed receiver's arrival was not delivered");
        } else if (!readReceiver(pen, state)) {
            fail(cycle, "the listed receiver's file cannot be read");
        } else if (state.received != expected || state.readBacks != matches || state.mode != mode ||
                   state.width != width || state.height != height) {
            fail(cycle, "the listed receiver was not configured as expected:\n" + receiverToText(state));
        } else {
            ++listed;
        }
        unplug(pen);

        // A receiver of another model.
        const std::string other = interfaceName(otherId, cycle);
        if (!plugIn(other)) {
            fail(cycle, "cannot plug the unrelated receiver in");
        } else if (!announce(window, other)) {
            fail(cycle, "the unrelated receiver's arrival was not delivered");
        } else if (!readReceiver(other, state) || !state.received.empty() || state.readBacks != 0) {
            fail(cycle, "the unrelated receiver was sent something");
        } else {
            ++unrelated;
        }
        unplug(other);

        if (agent == nullptr || WaitForSingleObject(agent, 0) != WAIT_TIMEOUT) {
            fail(cycle, "the agent has gone");
            break;
        }
    }
    ProcessStats stats;
    if (agentProcessStats(stats))
        std::printf("cycle %lu handles %lu\n", last, stats.handles);
    else
        fail(last, "the agent's process cannot be read");
    std::printf("cycles %lu listed %lu unrelated %lu failures %lu\n", last - first + 1, listed, unrelated, failures);
    if (agent != nullptr)
        CloseHandle(agent);
    return failures == 0 ? 0 : 1;
}
