#include "Framework/Sendrel/output_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kFail = int32_t(0x80004005);               // E_FAIL
constexpr int32_t kChangedMode = int32_t(0x80010106);        // RPC_E_CHANGED_MODE

// Answers from fixed values and writes down every call, in order.
struct FakeProbe {
    int32_t init = kComOk;
    bool create = true;
    int32_t attach = 0;
    int32_t enable = 0;
    std::string calls;

    InkProbe table()
    {
        return {this,
                [](void* c) { return note(c, "init ")->init; },
                [](void* c) { return note(c, "create ")->create; },
                [](void* c) { return note(c, "hwnd ")->attach; },
                [](void* c) { return note(c, "enable ")->enable; },
                [](void* c) { note(c, "release "); },
                [](void* c) { note(c, "uninit "); }};
    }
    static FakeProbe* note(void* c, const char* call)
    {
        auto* p = static_cast<FakeProbe*>(c);
        p->calls += call;
        return p;
    }
};

TEST(OutputMode, Choice)
{
    struct Row {
        const char* what;
        int osClass;
        int32_t init;
        bool create;
        int32_t attach, enable;
        int32_t digitizer;
        const char* calls;
    } rows[] = {
        {"class 10: digitizer without COM", 10, kComOk, true, 0, 0, 1, ""},
        {"class 5, collector works", 5, kComOk, true, 0, 0, 1, "init create hwnd enable release uninit "},
        {"class 11, collector works", 11, kComOk, true, 0, 0, 1, "init create hwnd enable release uninit "},
        {"class 0 (version unknown) still probes", 0, kComOk, true, 0, 0, 1, "init create hwnd enable release uninit "},
        {"setters' other success codes count", 5, kComOk, true, 1, 1, 1, "init create hwnd enable release uninit "},
        {"no collector class", 5, kComOk, false, 0, 0, 0, "init create uninit "},
        {"window refused: still enabled, then released", 5, kComOk, true, kFail, 0, 0,
         "init create hwnd enable release uninit "},
        {"enabling refused", 5, kComOk, true, 0, kFail, 0, "init create hwnd enable release uninit "},
        {"both refused", 5, kComOk, true, kFail, kFail, 0, "init create hwnd enable release uninit "},
        {"COM already entered: no probe, but left again", 5, kComFalse, true, 0, 0, 0, "init uninit "},
        {"COM in another mode: no probe, nothing to leave", 5, kChangedMode, true, 0, 0, 0, "init "},
    };
    for (const Row& r : rows) {
        FakeProbe fake;
        fake.init = r.init;
        fake.create = r.create;
        fake.attach = r.attach;
        fake.enable = r.enable;
        EXPECT_EQ(chooseDigitizerSupport(r.osClass, fake.table()), r.digitizer) << r.what;
        EXPECT_EQ(fake.calls, r.calls) << r.what;
    }
}

}  // namespace
