// The viewer starter's launch texts (Lumora/launch_rules.h). Input: two bytes
// of buffer capacity, then wide texts: the module path, the folder, a JVM
// option, a jar name and a switch value, each in a block of exactly its
// length. Each text goes into a buffer of exactly the capacity: nothing is
// written past it; the text is taken exactly when it fits with its zero and
// is then the expected text; with the fixed settings a launch text is at most
// kLaunchTextExtra units longer than the folder.
#include "fuzz_support.h"

#include "Lumora/launch_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const size_t capacity = size_t(fuzzByte(in)) | size_t(fuzzByte(in) & 0x0F) << 8;
    const std::wstring modulePath = fuzzWideText(in);
    const std::wstring folder = fuzzWideText(in);
    const std::wstring jvmOption = fuzzWideText(in);
    const std::wstring jarName = fuzzWideText(in);
    const std::wstring switchValue = fuzzWideText(in);

    const auto modulePathBlock = exactWide(modulePath);
    const auto folderBlock = exactWide(folder);
    const auto jvmOptionBlock = exactWide(jvmOption);
    const auto jarNameBlock = exactWide(jarName);
    const auto switchBlock = exactWide(switchValue);

    {
        const auto buffer = unwrittenBuffer(capacity);
        const size_t slash = modulePath.rfind(L'\\');
        const std::wstring expected = slash == std::wstring::npos ? L"" : modulePath.substr(0, slash + 1);
        fuzzCheckWritten(moduleFolderOf(modulePathBlock.get(), buffer.get(), capacity), buffer.get(), capacity,
                         expected);
    }

    const LaunchSettings fixed = fixedLaunchSettings();
    LaunchSettings chosen = fixed;
    chosen.JvmOption = jvmOptionBlock.get();
    chosen.JarName = jarNameBlock.get();
    for (const LaunchSettings* settings : {&fixed, static_cast<const LaunchSettings*>(&chosen)}) {
        const auto buffer = unwrittenBuffer(capacity);
        const std::wstring expected = std::wstring(settings->JvmOption) + L" -jar \"" + folder + L"Resources\\" +
                                      settings->JarName + L"\"";
        fuzzCheckWritten(javaViewerParameters(*settings, folderBlock.get(), buffer.get(), capacity), buffer.get(),
                         capacity, expected);
        if (settings == &fixed)
            FUZZ_CHECK(expected.size() <= folder.size() + kLaunchTextExtra);
    }
    {
        const auto buffer = unwrittenBuffer(capacity);
        const std::wstring expected = L"\"" + folder + L"\\Resources\\ScrivaneViewer.exe\"";
        fuzzCheckWritten(nativeViewerCommandLine(folderBlock.get(), buffer.get(), capacity), buffer.get(), capacity,
                         expected);
        FUZZ_CHECK(expected.size() <= folder.size() + kLaunchTextExtra);
    }

    FUZZ_CHECK(switchOn(switchBlock.get()) == (switchValue == L"1"));
    FUZZ_CHECK(!switchOn(nullptr));
    return 0;
}
