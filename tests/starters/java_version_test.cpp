#include "Lumora/java_version.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(JavaVersion, OrdinalOrder)
{
    struct Row {
        const wchar_t* a;
        const wchar_t* b;
        int order;
    } rows[] = {
        {L"1.5 ", L"1.5 ", 0},
        {L"1.5", L"1.5 ", -1},          // a prefix sorts first
        {L"1.5 ", L"1.5.0_11", -1},     // blank before full stop
        {L"1.10", L"1.5 ", -1},         // no numeric reading
        {L"1.6", L"1.6.0_03", -1},
        {L"A", L"a", -1},               // no case folding
        {L"z", L"\u00e9", -1},          // units compared as unsigned values
        {L"\uffff", L"\u0100", 1},
        {L"", L"1", -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.a) + L" | " + r.b));
        EXPECT_EQ(compareVersionTexts(r.a, r.b), r.order);
        EXPECT_EQ(compareVersionTexts(r.b, r.a), -r.order);
    }
}

TEST(JavaVersion, Acceptance)
{
    struct Row {
        const wchar_t* name;
        const wchar_t* minimum;
        const wchar_t* acceptNewer;
        bool accepted;
    } rows[] = {
        // The launcher's own inputs.
        {L"1.4", L"1.5 ", L"1", false},
        {L"1.4.2_13", L"1.5 ", L"1", false},
        {L"1.5", L"1.5 ", L"1", false},       // shorter than the minimum and before it
        {L"1.5.0_11", L"1.5 ", L"1", true},   // newer: '.' sorts after ' '
        {L"1.6", L"1.5 ", L"1", true},
        {L"1.6.0_03", L"1.5 ", L"1", true},
        {L"1.10", L"1.5 ", L"1", false},      // '1' sorts before '5'
        {L"1.5 beta", L"1.5 ", L"1", true},   // prefix
        // Accept-newer off: only the prefix test.
        {L"1.6", L"1.5 ", L"0", false},
        {L"1.5.0_11", L"1.5 ", L"0", false},
        {L"1.5 beta", L"1.5 ", L"0", true},
        {L"1.6", L"1.5 ", L"11", false},      // only "1" is on
        {L"1.6", L"1.5 ", L"", false},
        // An empty minimum accepts every name.
        {L"1.4", L"", L"0", true},
        {L"", L"", L"0", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.name) + L" | " + r.minimum + L" | " + r.acceptNewer));
        EXPECT_EQ(javaVersionAccepted(r.name, r.minimum, r.acceptNewer), r.accepted);
    }
}

// Feeds names in registry order until the search says stop; returns how many
// were examined and which ones became the best (whose home is read).
struct Walk {
    size_t examined = 0;
    std::vector<std::wstring> replaced;
    std::wstring best;
};

Walk walk(const wchar_t* minimum, const wchar_t* acceptNewer, const wchar_t* current, std::vector<std::wstring> names)
{
    JavaVersionSearch search{minimum, acceptNewer, current, L""};
    Walk w;
    for (const std::wstring& name : names) {
        ++w.examined;
        const JavaVersionStep step = considerJavaVersion(search, name.c_str());
        EXPECT_TRUE(step.accepted || !step.replaced);
        if (step.replaced)
            w.replaced.push_back(name);
        if (step.stop)
            break;
    }
    w.best = search.best;
    return w;
}

TEST(JavaVersion, ChoiceAndStopRule)
{
    struct Row {
        const char* what;
        const wchar_t* minimum;
        const wchar_t* acceptNewer;
        const wchar_t* current;
        std::vector<std::wstring> names;
        size_t examined;
        std::vector<std::wstring> replaced;
        std::wstring best;
    } rows[] = {
        {"stops at the current version", L"1.5 ", L"1", L"1.6",
         {L"1.5.0_11", L"1.6", L"1.6.0_03"}, 2, {L"1.5.0_11", L"1.6"}, L"1.6"},
        {"no current version: all examined", L"1.5 ", L"1", L"",
         {L"1.5.0_11", L"1.6", L"1.6.0_03"}, 3, {L"1.5.0_11", L"1.6", L"1.6.0_03"}, L"1.6.0_03"},
        {"a lower name never replaces", L"1.5 ", L"1", L"",
         {L"1.6.0_03", L"1.6", L"1.5.0_11"}, 3, {L"1.6.0_03"}, L"1.6.0_03"},
        {"current version below the best does not stop", L"1.5 ", L"1", L"1.5.0_11",
         {L"1.6", L"1.5.0_11", L"1.7"}, 3, {L"1.6", L"1.7"}, L"1.7"},
        {"a rejected current version does not stop", L"1.5 ", L"1", L"1.4",
         {L"1.4", L"1.6", L"1.4.2_13"}, 3, {L"1.6"}, L"1.6"},
        {"stop also when the current version is accepted again without replacing", L"1.5 ", L"1", L"1.6",
         {L"1.6", L"1.6", L"1.7"}, 1, {L"1.6"}, L"1.6"},
        {"only old versions", L"1.5 ", L"1", L"1.4",
         {L"1.4", L"1.4.2_13", L"1.5", L"1.10"}, 4, {}, L""},
        {"accept-newer off", L"1.5 ", L"0", L"",
         {L"1.5.0_11", L"1.6", L"1.6.0_03"}, 3, {}, L""},
        {"empty minimum: choice alone", L"", L"0", L"b",
         {L"a", L"c", L"b", L"d"}, 4, {L"a", L"c", L"d"}, L"d"},
        {"empty minimum: stop when the best is current", L"", L"0", L"c",
         {L"a", L"c", L"d"}, 2, {L"a", L"c"}, L"c"},
        {"a name of 100 characters is never taken", L"1.5 ", L"1", L"",
         {L"1.6", L"1.7" + std::wstring(97, L'x'), L"1.7" + std::wstring(96, L'x')}, 3,
         {L"1.6", L"1.7" + std::wstring(96, L'x')}, L"1.7" + std::wstring(96, L'x')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Walk w = walk(r.minimum, r.acceptNewer, r.current, r.names);
        EXPECT_EQ(w.examined, r.examined);
        EXPECT_EQ(w.replaced, r.replaced);
        EXPECT_EQ(w.best, r.best);
    }
}

}  // namespace
