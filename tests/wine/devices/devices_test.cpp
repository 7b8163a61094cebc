// Sendrel's receiver lookup, configuration and model list, run as the agent
// runs them: real registry, real string resources, real SetupAPI and HID
// calls answered by the emulated interfaces, real debugger output. Each case
// runs the procedure in a child process under the debugger (see
// devices_driver_windows.cpp) and checks what reached the debugger, what the
// procedure produced and what the emulated receivers were sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug_capture_windows.h"
#include "devices_driver_windows.h"
#include "tests/support/receiver/receiver_model.h"
#include "protocol/reports.h"
#include "sendrel.h"
#include "test_support_windows.h"

namespace {

using Texts = std::vector<std::wstring>;
using Strings = std::vector<std::wstring>;

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring selfPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring besideSelf(const wchar_t* name)
{
    return binFolder() + name;
}

// A scratch folder of this test run in the prefix's temporary folder.
std::wstring scratch(const std::wstring& name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"sendrel-devices-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + name;
}

struct Driven {
    DebuggeeRun run;
    Strings result;
    bool resultRead = false;
};

// Runs "--driver ARGS", where the word OUT stands for a result file.
Driven drive(const std::vector<std::wstring>& args)
{
    static int counter = 0;
    const std::wstring out = scratch(L"result-" + std::to_wstring(++counter));
    std::wstring line = L"\"" + selfPath() + L"\" --driver";
    for (const std::wstring& a : args)
        line += L" \"" + (a == L"OUT" ? out : a) + L"\"";
    Driven d;
    d.run = runUnderDebugger(line);
    d.resultRead = readDriverStrings(out.c_str(), d.result);
    DeleteFileW(out.c_str());
    return d;
}

// ---------------------------------------------------------------------------
// The registry list

const wchar_t kDevicesKey[] = L"Software\\Kestrin Technologies\\SupportedDevices";

// In the registry view of the agent's word size, the one it reads, unless
// another is given.
void deleteDevicesKey(REGSAM view = kProgramView)
{
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &software) ==
        ERROR_SUCCESS) {
        RegDeleteTreeW(software, L"Kestrin Technologies\\SupportedDevices");
        RegCloseKey(software);
    }
}

HKEY createDevicesKey()
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS | kProgramView, nullptr, &key,
                    nullptr);
    return key;
}

std::string utf16(const std::wstring& text, bool terminated)
{
    std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + (terminated ? 1 : 0)) * 2);
    return bytes;
}

enum class Outcome { Appended, EmptyMessage, Silent };

struct RegistryValue {
    std::wstring name;
    DWORD type;
    std::string data;
    Outcome outcome;
    std::wstring text;  // what is appended
};

class RegistryList : public ::testing::Test {
protected:
    void SetUp() override { deleteDevicesKey(); }
    void TearDown() override { deleteDevicesKey(); }
};

TEST_F(RegistryList, EveryKindOfValue)
{
    const std::wstring id = L"vid_2b1d&pid_0517";
    const std::wstring chars255(255, L'a');
    const std::wstring chars254(254, L'b');
    const std::wstring chars300(300, L'c');
    const DWORD number = 5;
    // Values are named in the order the registry enumerates them.
    const std::vector<RegistryValue> values = {
        {L"v01", REG_SZ, utf16(id, true), Outcome::Appended, id},
        {L"v02 same again", REG_SZ, utf16(id, true), Outcome::Appended, id},
        {L"v03 ten characters", REG_SZ, utf16(L"0123456789", true), Outcome::EmptyMessage, L""},
        {L"v04 eleven characters", REG_SZ, utf16(L"vid_2b1d&pi", true), Outcome::Appended, L"vid_2b1d&pi"},
        {L"v05 number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4), Outcome::EmptyMessage, L""},
        {L"v06 300 characters", REG_SZ, utf16(chars300, true), Outcome::Silent, L""},
        {L"v07 long", REG_SZ, utf16(L"vid_3a52&pid_4c19&mi_00&col01&tail", true), Outcome::Appended,
         L"vid_3a52&pid_4c19&mi_00&col01&tail"},
        {L"v08 no terminator", REG_SZ, utf16(L"vid_3a52&pid_4c19", false), Outcome::Appended, L"vid_3a52&pid_4c19"},
        {L"v09 multi", REG_MULTI_SZ, utf16(L"vid_2b1d&pid_0003", true) + utf16(L"vid_ffff&pid_ffff", true) + '\0' + '\0',
         Outcome::Appended, L"vid_2b1d&pid_0003"},
        {L"v10 expandable", REG_EXPAND_SZ, utf16(L"%WINDIR%&pid_0517", true), Outcome::Appended, L"%WINDIR%&pid_0517"},
        {L"v11 510 bytes no terminator", REG_SZ, utf16(chars255, false), Outcome::Appended, chars255},
        {L"v12 510 bytes terminated", REG_SZ, utf16(chars254, true), Outcome::Appended, chars254},
        {L"v13 512 bytes", REG_SZ, utf16(chars255, true), Outcome::Silent, L""},
        {L"v14 odd byte count", REG_BINARY, utf16(L"vid_2b1d&pid", false) + 'x', Outcome::Appended, L"vid_2b1d&pid"},
        {L"v15 empty", REG_SZ, utf16(L"", true), Outcome::EmptyMessage, L""},
        {L"v16 upper case", REG_SZ, utf16(L"VID_2B1D&PID_0517", true), Outcome::Appended, L"VID_2B1D&PID_0517"},
        {L"v17 " + std::wstring(16379, L'n'), REG_SZ, utf16(L"vid_2b1d&pid_0999", true), Outcome::Appended,
         L"vid_2b1d&pid_0999"},
    };
    const HKEY key = createDevicesKey();
    ASSERT_NE(key, nullptr);
    for (const RegistryValue& v : values) {
        SCOPED_TRACE(std::string(v.name.begin(), v.name.begin() + std::min<size_t>(v.name.size(), 30)));
        // The registry completes a string value whose terminating zero the caller
        // left out of the count when one follows in memory; a non-zero guard
        // after the data keeps it exactly as given.
        const std::string guarded = v.data + "\x01\x01";
        ASSERT_EQ(RegSetValueExW(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(guarded.data()),
                                 static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS);
        DWORD stored = 0;
        ASSERT_EQ(RegQueryValueExW(key, v.name.c_str(), nullptr, nullptr, nullptr, &stored), ERROR_SUCCESS);
        ASSERT_EQ(stored, v.data.size());
    }
    // Sub-keys are not values and are not read.
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, L"sub", 0, nullptr, 0, KEY_ALL_ACCESS | kProgramView, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    const std::string subData = utf16(L"vid_eeee&pid_eeee", true);
    RegSetValueExW(sub, L"v00", 0, REG_SZ, reinterpret_cast<const BYTE*>(subData.data()),
                   static_cast<DWORD>(subData.size()));
    RegCloseKey(sub);
    RegCloseKey(key);

    Strings expectedList;
    Texts expectedTexts;
    for (const RegistryValue& v : values) {
        if (v.outcome == Outcome::Appended)
            expectedList.push_back(v.text);
        else if (v.outcome == Outcome::EmptyMessage)
            expectedTexts.push_back(L"Empty reg string \n");
    }
    // The loader ends by listing the whole list, one text each, no line ends.
    expectedTexts.insert(expectedTexts.end(), expectedList.begin(), expectedList.end());

    const Driven d = drive({L"registry", L"OUT"});
    ASSERT_TRUE(d.run.started);
    EXPECT_EQ(d.run.exitCode, 0u);
    ASSERT_TRUE(d.resultRead);
    EXPECT_EQ(d.result, expectedList);
    EXPECT_EQ(d.run.debugTexts, expectedTexts);
}

TEST_F(RegistryList, NoKeyOrNoValuesGivesAnEmptyListAndNoText)
{
    struct Row {
        const char* what;
        bool createKey;
    };
    for (const Row& row : {Row{"missing key", false}, Row{"empty key", true}}) {
        SCOPED_TRACE(row.what);
        deleteDevicesKey();
        if (row.createKey)
            RegCloseKey(createDevicesKey());
        const Driven d = drive({L"registry", L"OUT"});
        EXPECT_EQ(d.run.exitCode, 0u);
        ASSERT_TRUE(d.resultRead);
        EXPECT_EQ(d.result, Strings{});
        EXPECT_EQ(d.run.debugTexts, Texts{});
    }
}

// ---------------------------------------------------------------------------
// The list itself, in this process

TEST(SupportedDeviceList, GrowsInOrderAndKeepsDuplicates)
{
    ASSERT_EQ(gSupportedDevices.count, 0u);
    Strings expected;
    wchar_t id[32];  // one buffer for every string: the list keeps copies
    for (int i = 0; i < 1000; ++i) {
        const std::wstring text = L"vid_2b1d&pid_" + std::to_wstring(i % 600);  // the last 400 again
        wcscpy(id, text.c_str());
        ASSERT_TRUE(appendDeviceId(id));
        expected.push_back(text);
    }
    EXPECT_FALSE(appendDeviceId(nullptr));
    EXPECT_EQ(supportedDevices(), expected);
}

// ---------------------------------------------------------------------------
// The built-in list

TEST(BuiltInList, FromStringResources)
{
    struct Row {
        const wchar_t* module;
        Strings expected;
    };
    const Row rows[] = {
        // The agent's own resources.
        {L"Sendrel.exe", {L"vid_3a52&pid_4c19", L"vid_2b1d&pid_0517", L"vid_2b1d&pid_0003"}},
        // A module holding every case at 111..120 (see builtin_list_fixture.rc).
        {L"builtin_list_fixture.dll",
         {L"vid_2b1d&pi", std::wstring(L"vid_2b1d&pid_0517&") + std::wstring(81, L'x'), L"VID_3A52&PID_4C19",
          L"vid_2b1d&pid_0119"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.module, row.module + wcslen(row.module)));
        const Driven d = drive({L"builtin", besideSelf(row.module), L"OUT"});
        EXPECT_EQ(d.run.exitCode, 0u);
        ASSERT_TRUE(d.resultRead);
        EXPECT_EQ(d.result, row.expected);
        EXPECT_EQ(d.run.debugTexts, Texts{});  // nothing is written while loading
    }
}

// ---------------------------------------------------------------------------
// The emulated HID interfaces

std::string interfaceName(const std::string& model, int n)
{
    char instance[32];
    std::snprintf(instance, sizeof instance, "#7&2a1b3c&0&%04d", n);
    return "hid#" + model + instance + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

struct Interface {
    std::string name;
    std::vector<std::string> faults;  // receiver faults, as the model names them
    std::string options;              // enumeration faults: enum-fails, detail-fails
};

class EmulatedHid {
public:
    EmulatedHid()
    {
        static int counter = 0;
        folder_ = scratch(L"emuhid-" + std::to_wstring(++counter));
        CreateDirectoryW(folder_.c_str(), nullptr);
        SetEnvironmentVariableW(L"KESTRIN_EMULATED_HID", folder_.c_str());
    }
    ~EmulatedHid()
    {
        SetEnvironmentVariableW(L"KESTRIN_EMULATED_HID", nullptr);
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring path = folder_ + L"\\" + found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW(path.c_str());
                } else if (found.cFileName[0] != L'.') {
                    DeleteFileW((path + L"\\receiver").c_str());
                    RemoveDirectoryW(path.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder_.c_str());
    }

    void attach(const Interface& i)
    {
        ReceiverState state;
        for (const std::string& f : i.faults)
            EXPECT_TRUE(receiverSetFault(state.faults, f, true)) << f;
        std::wstring file = path(i.name);
        if (state.faults.openFails) {
            // The emulated interface that does not open is a folder.
            CreateDirectoryW(file.c_str(), nullptr);
            file += L"\\receiver";
        }
        ASSERT_TRUE(writeFile(file, receiverToText(state)));
        list_ += i.name + " " + i.options + "\n";
        ASSERT_TRUE(writeFile(folder_ + L"\\interfaces", list_));
    }
    void failDeviceInfoSet() { writeFile(folder_ + L"\\classdevs-fails", ""); }

    std::wstring path(const std::string& name) const { return folder_ + L"\\" + widen(name); }

    ReceiverState receiver(const std::string& name) const
    {
        ReceiverState state;
        std::string text = readFile(path(name));
        if (text.empty())
            text = readFile(path(name) + L"\\receiver");
        EXPECT_TRUE(receiverFromText(text, state)) << name;
        return state;
    }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        const std::string text = readFile(folder_ + L"\\calls");
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

private:
    std::wstring folder_;
    std::string list_;
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// How the agent used SetupAPI, whatever the case: the HID class of present
// interfaces, indexes 0..126 only and always in a freshly zeroed record, the
// detail record's fixed part as its size, and every set it got destroyed.
void expectSetupApiUse(const std::vector<std::string>& calls, bool setExpected = true)
{
    int sets = 0, destroyed = 0;
    long lastIndex = -1;
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(call.find("invalid"), std::string::npos);
        if (startsWith(call, "classdevs ")) {
            EXPECT_TRUE(startsWith(call, "classdevs flags=0x12 class=hid enumerator=null parent=null -> "));
            if (call.find("-> set of") != std::string::npos)
                ++sets;
            lastIndex = -1;
        } else if (startsWith(call, "enum ")) {
            const long index = std::strtol(call.c_str() + 11, nullptr, 10);
            EXPECT_EQ(index, lastIndex + 1);  // in order, none skipped or repeated
            EXPECT_LT(index, 127);
            EXPECT_NE(call.find("clean=1"), std::string::npos);
            lastIndex = index;
        } else if (startsWith(call, "detail ") && call.find("record=null") == std::string::npos) {
            // The record's fixed part: 6 bytes in a 32-bit program, 8 in a 64-bit one.
            EXPECT_NE(call.find(sizeof(void*) == 8 ? " cbSize=8 " : " cbSize=6 "), std::string::npos);
        } else if (startsWith(call, "destroy ")) {
            ++destroyed;
        }
    }
    EXPECT_EQ(sets, setExpected ? 1 : 0);
    EXPECT_EQ(destroyed, sets);
}

struct LookupRow {
    const char* what;
    std::vector<Interface> interfaces;
    const wchar_t* deviceId;
    int winner;  // index into interfaces; -1 when nothing is found
    bool deviceInfoSetFails = false;
};

std::vector<Interface> others(int count, int first = 0)
{
    std::vector<Interface> list;
    for (int i = 0; i < count; ++i)
        list.push_back({interfaceName("vid_1111&pid_2222", first + i), {}, ""});
    return list;
}

std::vector<Interface> withLast(std::vector<Interface> list, const Interface& last)
{
    list.push_back(last);
    return list;
}

const std::string kPen = interfaceName("vid_2b1d&pid_0517", 0);
const std::string kPen2 = interfaceName("vid_2b1d&pid_0517", 1);
const std::string kPen3 = interfaceName("vid_2b1d&pid_0517", 2);
const std::string kOther = interfaceName("vid_3a52&pid_4c19", 0);

TEST(HidLookup, FirstMatchingInterfaceThatOpensWins)
{
    const std::vector<LookupRow> rows = {
        {"no interface at all", {}, L"vid_2b1d&pid_0517", -1},
        {"only another model", {{kOther, {}, ""}}, L"vid_2b1d&pid_0517", -1},
        {"the receiver", {{kOther, {}, ""}, {kPen, {}, ""}}, L"vid_2b1d&pid_0517", 1},
        {"two of the same model: the first", {{kPen, {}, ""}, {kPen2, {}, ""}}, L"vid_2b1d&pid_0517", 0},
        {"one that does not open is passed over",
         {{kOther, {}, ""}, {kPen, {"open"}, ""}, {kPen2, {}, ""}, {kPen3, {}, ""}}, L"vid_2b1d&pid_0517", 2},
        {"none that opens", {{kPen, {"open"}, ""}}, L"vid_2b1d&pid_0517", -1},
        {"an enumeration error skips one index", {{kPen, {}, "enum-fails"}, {kPen2, {}, ""}}, L"vid_2b1d&pid_0517",
         1},
        {"a failed detail query skips one interface", {{kPen, {}, "detail-fails"}, {kPen2, {}, ""}},
         L"vid_2b1d&pid_0517", 1},
        {"upper-case ID, lower-case path", {{kPen, {}, ""}}, L"VID_2B1D&PID_0517", 0},
        {"lower-case ID, upper-case path",
         {{"HID#VID_2B1D&PID_0517&MI_00#8&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}", {}, ""}},
         L"vid_2b1d&pid_0517", 0},
        {"the 127th interface is examined", withLast(others(126), {kPen, {}, ""}), L"vid_2b1d&pid_0517", 126},
        {"the 128th interface is not", withLast(others(127), {kPen, {}, ""}), L"vid_2b1d&pid_0517", -1},
        {"no device information set", {{kPen, {}, ""}}, L"vid_2b1d&pid_0517", -1, true},
    };
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.what);
        EmulatedHid hid;
        for (const Interface& i : row.interfaces)
            hid.attach(i);
        if (row.deviceInfoSetFails)
            hid.failDeviceInfoSet();

        const Driven d = drive({L"open", row.deviceId, L"OUT"});
        EXPECT_EQ(d.run.exitCode, 0u);
        ASSERT_TRUE(d.resultRead);
        EXPECT_EQ(d.run.debugTexts, Texts{});  // the lookup writes nothing
        if (row.winner < 0) {
            EXPECT_EQ(d.result, Strings{});
        } else {
            ASSERT_EQ(d.result.size(), 1u);
            const std::wstring name = widen(row.interfaces[row.winner].name);
            const std::wstring& opened = d.result[0];
            ASSERT_GE(opened.size(), name.size());
            EXPECT_EQ(opened.substr(opened.size() - name.size()), name);
        }
        expectSetupApiUse(hid.calls(), !row.deviceInfoSetFails);
        // Looking up sends nothing.
        for (const Interface& i : row.interfaces)
            EXPECT_TRUE(hid.receiver(i.name).received.empty()) << i.name;
    }
}

ReportBytes reportBytes(std::initializer_list<uint8_t> head)
{
    ReportBytes r{};
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

struct ExchangeRow {
    const char* what;
    std::vector<std::string> faults;
    int digitizer;
    Texts texts;
    uint8_t modeKept, widthKept, heightKept;
    bool sent = true;     // false: the receiver is not reached at all
    std::string options;  // of its interface: pull-after=N, hang=MS
    int reportsTaken = 2;  // reports the receiver was offered before it went
    unsigned readBacks = 1;
};

const wchar_t kSetModeFailed[] = L" Failed to communicate with device via HID SetCommandToDevice 0\n";
const wchar_t kSetRatioFailed[] = L"Failed to communicate with device via HID SetCommandToDevice 1\n";
const wchar_t kModeMismatch[] = L"Failed to communicate with device HidD_GetFeature\n";
const wchar_t kRatioMismatch[] = L"Aspect ratio is incorrect 1 \n";

TEST(ConfigureDevice, EveryReceiverFaultThroughTheHidCalls)
{
    const std::vector<ExchangeRow> rows = {
        {"healthy, mouse", {}, 0, {}, 1, 170, 96},
        {"healthy, digitizer", {}, 1, {}, 2, 170, 96},
        {"mode report refused", {"set-mode"}, 0, {kSetModeFailed, kModeMismatch}, 0, 170, 96},
        {"ratio report refused", {"set-ratio"}, 1, {kSetRatioFailed, kRatioMismatch, kRatioMismatch}, 2, 0, 0},
        {"both refused, read-back refused", {"set-mode", "set-ratio", "read-back"}, 1,
         {kSetModeFailed, kSetRatioFailed}, 0, 0, 0},
        {"read-back refused: silent", {"read-back"}, 0, {}, 1, 170, 96},
        {"wrong mode read back", {"wrong-mode"}, 1, {kModeMismatch}, 2, 170, 96},
        {"wrong width read back", {"wrong-width"}, 0, {kRatioMismatch}, 1, 170, 96},
        {"wrong height read back", {"wrong-height"}, 0, {kRatioMismatch}, 1, 170, 96},
        {"both parts wrong: the text twice", {"wrong-width", "wrong-height"}, 0, {kRatioMismatch, kRatioMismatch}, 1,
         170, 96},
        {"all three wrong", {"wrong-mode", "wrong-width", "wrong-height"}, 1,
         {kModeMismatch, kRatioMismatch, kRatioMismatch}, 2, 170, 96},
        {"does not open: nothing sent, nothing said", {"open"}, 1, {}, 0, 0, 0, false},
        // Pulled out mid-exchange: what follows fails as that step fails
        // when the receiver refuses it, and the handle is still closed.
        {"pulled out after the mode report", {}, 0, {kSetRatioFailed}, 1, 0, 0, true, "pull-after=1", 1, 0},
        {"pulled out before the read-back", {}, 1, {}, 2, 170, 96, true, "pull-after=2", 2, 0},
        // Never answers: every step given up after its time, none retried.
        {"never answers", {}, 1, {kSetModeFailed, kSetRatioFailed}, 0, 0, 0, true, "hang=200", 0, 0},
    };
    for (const ExchangeRow& row : rows) {
        SCOPED_TRACE(row.what);
        EmulatedHid hid;
        hid.attach({kOther, {}, ""});
        hid.attach({kPen, row.faults, row.options});

        const DWORD started = GetTickCount();
        const Driven d = drive({L"configure", L"OUT", std::to_wstring(row.digitizer), L"170", L"96",
                                L"vid_2b1d&pid_0517", hid.path(kPen), hid.path(kOther)});
        const DWORD took = GetTickCount() - started;
        EXPECT_EQ(d.run.exitCode, 0u);
        EXPECT_EQ(d.run.debugTexts, row.texts);
        ASSERT_TRUE(d.resultRead);
        EXPECT_EQ(d.result, Strings{}) << "handle left open";
        if (row.options == "hang=200") {
            EXPECT_GE(took, 600u) << "three calls, each given up after 200 ms";
            EXPECT_LT(took, 5000u);
        }

        const ReceiverState pen = hid.receiver(kPen);
        const uint8_t mode = row.digitizer ? 2 : 1;
        if (row.sent) {
            std::vector<ReportBytes> reports = {reportBytes({0x80, 0x01, mode}), reportBytes({0x80, 0x02, 170, 96})};
            reports.resize(row.reportsTaken);
            EXPECT_EQ(pen.received, reports);
            EXPECT_EQ(pen.readBacks, row.readBacks);
        } else {
            EXPECT_TRUE(pen.received.empty());
            EXPECT_EQ(pen.readBacks, 0u);
        }
        EXPECT_EQ(pen.mode, row.modeKept);
        EXPECT_EQ(pen.width, row.widthKept);
        EXPECT_EQ(pen.height, row.heightKept);
        EXPECT_TRUE(hid.receiver(kOther).received.empty());
        expectSetupApiUse(hid.calls());
    }
}

TEST(ConfigureDevice, NoReceiverNoReportNoText)
{
    EmulatedHid hid;
    hid.attach({kOther, {}, ""});
    const Driven d = drive({L"configure", L"OUT", L"1", L"170", L"96", L"vid_2b1d&pid_0517"});
    EXPECT_EQ(d.run.exitCode, 0u);
    EXPECT_EQ(d.run.debugTexts, Texts{});
    EXPECT_TRUE(hid.receiver(kOther).received.empty());
    EXPECT_EQ(hid.receiver(kOther).readBacks, 0u);
}

// ---------------------------------------------------------------------------
// The screen query, on the test display (1366 x 768 unless told otherwise).

TEST(ScreenAspectRatio, ReadsThePrimaryDisplay)
{
    if (GetSystemMetrics(SM_CXSCREEN) != 1366 || GetSystemMetrics(SM_CYSCREEN) != 768)
        GTEST_SKIP() << "the test display is not 1366 x 768";
    const AspectRatioPair pair = getSmallestScreenAspectRatio();
    EXPECT_EQ(pair.width, 170);
    EXPECT_EQ(pair.height, 96);
}

// ---------------------------------------------------------------------------
// The registry list is read from the agent's own registry view only.

TEST_F(RegistryList, AListOnlyInTheOtherViewIsNotRead)
{
    deleteDevicesKey(kOtherView);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS | kOtherView, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string id = utf16(L"vid_2b1d&pid_0517", true);
    EXPECT_EQ(RegSetValueExW(key, L"v01", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.data()),
                             static_cast<DWORD>(id.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY own = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, KEY_READ | kProgramView, &own);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(own);
    EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND) << "the list must be in the other view only";

    const Driven d = drive({L"registry", L"OUT"});
    deleteDevicesKey(kOtherView);
    EXPECT_EQ(d.run.exitCode, 0u);
    ASSERT_TRUE(d.resultRead);
    EXPECT_EQ(d.result, Strings{});
    EXPECT_EQ(d.run.debugTexts, Texts{});
}

// ---------------------------------------------------------------------------
// FollowScreen: a DWORD value of the maker's key in the agent's own view;
// only the number 1 of that type turns it on.

struct FollowScreenRow {
    const char* what;
    const wchar_t* key;  // where the value is written; null: nowhere
    DWORD type;
    std::string data;
    REGSAM view;
    int32_t expected;
};

std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

TEST(FollowScreen, OnlyADwordOneUnderTheMakersKey)
{
    const uint64_t one64 = 1;
    const std::string qword(reinterpret_cast<const char*>(&one64), sizeof one64);
    const wchar_t* maker = L"Software\\Kestrin Technologies";
    const std::vector<FollowScreenRow> rows = {
        {"absent", nullptr, REG_NONE, "", kProgramView, 0},
        {"DWORD 1", maker, REG_DWORD, dword(1), kProgramView, 1},
        {"DWORD 0", maker, REG_DWORD, dword(0), kProgramView, 0},
        {"DWORD 2", maker, REG_DWORD, dword(2), kProgramView, 0},
        {"DWORD of two bytes", maker, REG_DWORD, std::string("\x01\x00", 2), kProgramView, 0},
        {"string 1", maker, REG_SZ, utf16(L"1", true), kProgramView, 0},
        {"QWORD 1", maker, REG_QWORD, qword, kProgramView, 0},
        {"binary 01 00 00 00", maker, REG_BINARY, dword(1), kProgramView, 0},
        {"big-endian DWORD 1", maker, REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x01", 4), kProgramView, 0},
        {"DWORD 1 in SupportedDevices", kDevicesKey, REG_DWORD, dword(1), kProgramView, 0},
        {"DWORD 1 in the other view only", maker, REG_DWORD, dword(1), kOtherView, 0},
    };
    const auto clear = [] {
        for (const REGSAM view : {kProgramView, kOtherView}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Kestrin Technologies", 0, KEY_ALL_ACCESS | view, &key) ==
                ERROR_SUCCESS) {
                RegDeleteValueW(key, L"FollowScreen");
                RegCloseKey(key);
            }
        }
        deleteDevicesKey();
    };
    for (const FollowScreenRow& row : rows) {
        SCOPED_TRACE(row.what);
        clear();
        if (row.key != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, row.key, 0, nullptr, 0, KEY_ALL_ACCESS | row.view, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            EXPECT_EQ(RegSetValueExW(key, L"FollowScreen", 0, row.type,
                                     reinterpret_cast<const BYTE*>(row.data.data()), static_cast<DWORD>(row.data.size())),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        EXPECT_EQ(readFollowScreenSetting(), row.expected);
    }
    clear();
}

// ---------------------------------------------------------------------------
// The registry tests create the maker's key. Where it was not there before
// the tests, it is removed again after them, in both views, so that tests run
// later in the same prefix (the installer's, which refuse a prefix that holds
// it) find the registry as it was.

const wchar_t kMakerKey[] = L"Software\\Kestrin Technologies";

bool makerKeyExists(REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class MakerKeyLeftAsFound : public ::testing::Environment {
public:
    void SetUp() override
    {
        programViewBefore_ = makerKeyExists(kProgramView);
        otherViewBefore_ = makerKeyExists(kOtherView);
    }
    void TearDown() override
    {
        for (const REGSAM view : {kProgramView, kOtherView}) {
            if ((view == kProgramView ? programViewBefore_ : otherViewBefore_))
                continue;
            HKEY software = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &software) ==
                ERROR_SUCCESS) {
                RegDeleteTreeW(software, L"Kestrin Technologies");
                RegCloseKey(software);
            }
        }
    }

private:
    bool programViewBefore_ = false;
    bool otherViewBefore_ = false;
};

::testing::Environment* const gMakerKeyLeftAsFound = ::testing::AddGlobalTestEnvironment(new MakerKeyLeftAsFound);

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && std::wstring(argv[1]) == L"--driver")
        return runDriver(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
