// Which Java runtime the viewer starter takes (Lumora/java_version.h). Input:
// wide texts, each in a block of exactly its length: the minimum, the
// accept-newer switch, the current version, then the registry's sub-key names
// in order.
//
// Version texts compare as their 16-bit units do, a prefix first; a name is
// accepted when it begins with the minimum or, with the switch "1", sorts
// after it. The search keeps the highest accepted name of fewer than
// kJavaVersionNameCapacity units (it lives at the end of a heap block of the
// search's exact size, so no write may pass it), and stops exactly when that
// name is the current version.
#include "fuzz_support.h"

#include "Lumora/java_version.h"

static int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

static bool accepted(const std::wstring& name, const std::wstring& minimum, const std::wstring& acceptNewer)
{
    return name.compare(0, minimum.size(), minimum) == 0 || (acceptNewer == L"1" && minimum < name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const std::wstring minimum = fuzzWideText(in);
    const std::wstring acceptNewer = fuzzWideText(in);
    const std::wstring current = fuzzWideText(in);
    std::vector<std::wstring> names;
    while (!fuzzAtEnd(in) && names.size() < 32)
        names.push_back(fuzzWideText(in));

    const auto minimumBlock = exactWide(minimum);
    const auto switchBlock = exactWide(acceptNewer);
    const auto currentBlock = exactWide(current);

    std::unique_ptr<JavaVersionSearch> search(new JavaVersionSearch);
    search->minimum = minimumBlock.get();
    search->acceptNewer = switchBlock.get();
    search->currentVersion = currentBlock.get();
    search->best[0] = 0;
    std::wstring best;

    for (const std::wstring& name : names) {
        const auto nameBlock = exactWide(name);
        const int order = compareVersionTexts(minimumBlock.get(), nameBlock.get());
        FUZZ_CHECK(sign(order) == sign(minimum.compare(name)));
        FUZZ_CHECK(sign(compareVersionTexts(nameBlock.get(), minimumBlock.get())) == -sign(order));

        const bool taken = accepted(name, minimum, acceptNewer);
        FUZZ_CHECK(javaVersionAccepted(nameBlock.get(), minimumBlock.get(), switchBlock.get()) == taken);

        const JavaVersionStep step = considerJavaVersion(*search, nameBlock.get());
        const bool fits = name.size() < kJavaVersionNameCapacity;
        FUZZ_CHECK(step.accepted == (taken && fits));
        const bool higher = step.accepted && (best.empty() || best < name);
        FUZZ_CHECK(step.replaced == higher);
        if (higher)
            best = name;
        FUZZ_CHECK(best == search->best);
        FUZZ_CHECK(step.stop == (step.accepted && best == current));
        if (step.stop)
            break;  // the registry walk examines no further names
    }
    return 0;
}
