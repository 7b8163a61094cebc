#include "Framework/Sendrel/os_class.h"

#include <gtest/gtest.h>

namespace {

OsVersionFields nt(uint32_t major, uint32_t minor, uint16_t suite = 0)
{
    OsVersionFields v;
    v.platformId = kPlatformNt;
    v.majorVersion = major;
    v.minorVersion = minor;
    v.suiteMask = suite;
    return v;
}

OsVersionFields nonNt(uint32_t platform, uint32_t major, uint32_t minor)
{
    OsVersionFields v;
    v.platformId = platform;
    v.majorVersion = major;
    v.minorVersion = minor;
    return v;
}

TEST(OsClass, ClassTable)
{
    struct Row {
        const char* what;
        OsVersionFields version;
        uint32_t productType;
        int osClass;
    } rows[] = {
        {"Win32s", nonNt(0, 3, 10), 0, 1},
        {"Win32s whatever the version", nonNt(0, 4, 10), 0, 1},
        {"Windows 95", nonNt(1, 4, 0), 0, 2},
        {"unknown non-NT platform", nonNt(3, 4, 10), 0, 3},  // not NT: the 9x versions still count
        {"unknown non-NT platform, other version", nonNt(7, 5, 1), 0, 2},
        {"Windows 98", nonNt(1, 4, 10), 0, 3},
        {"Windows Me", nonNt(1, 4, 90), 0, 4},
        {"NT 3.51", nt(3, 51), 0, 5},
        {"NT 4.0", nt(4, 0), 0, 6},
        {"NT 4.0 ignores the product type", nt(4, 0), 1, 6},
        {"2000", nt(5, 0), 0, 7},
        {"2000 with the personal suite bit", nt(5, 0, kSuitePersonal), 0, 7},
        {"XP Professional", nt(5, 1), 0, 8},
        {"XP with other suite bits", nt(5, 1, 0x0100 | 0x0010), 0, 8},
        {"XP Home", nt(5, 1, kSuitePersonal), 0, 9},
        {"XP Home with other suite bits", nt(5, 1, kSuitePersonal | 0x0100), 0, 9},
        {"Server 2003 / XP x64", nt(5, 2), 0, 5},
        {"6.0 Ultimate", nt(6, 0), 1, 10},
        {"6.0 Home Premium", nt(6, 0), 3, 10},
        {"6.0 Enterprise", nt(6, 0), 4, 10},
        {"6.0 Business", nt(6, 0), 6, 10},
        {"6.0 Business N", nt(6, 0), 16, 10},
        {"6.0 Home Server", nt(6, 0), 19, 10},
        {"6.0 Home Basic", nt(6, 0), 2, 11},
        {"6.0 Home Basic N", nt(6, 0), 5, 11},
        {"6.0 Starter", nt(6, 0), 11, 11},
        {"6.1 Home Premium: minor version does not matter", nt(6, 1), 3, 10},
        {"6.3 Home Premium", nt(6, 3), 3, 10},
        {"6.2 Home Basic", nt(6, 2), 2, 11},
        {"6.0 product type 48", nt(6, 0), 48, 5},
        {"6.1 product type 7 (seen under Wine)", nt(6, 1), 7, 5},
        {"6.0 no product type", nt(6, 0), 0, 5},
        {"6.0 with the personal suite bit", nt(6, 1, kSuitePersonal), 0, 5},
        {"7.0 Home Premium: major 7 never asks", nt(7, 0), 3, 5},
        {"10.0", nt(10, 0), 1, 5},
        {"5.1 product type is not looked at", nt(5, 1), 3, 8},
    };
    for (const Row& r : rows)
        EXPECT_EQ(classifyOsVersion(r.version, r.productType), r.osClass) << r.what;
}

// A version source that answers from fixed values and counts the questions.
struct FakeSource {
    bool extendedWorks = true;
    bool plainWorks = true;
    OsVersionFields version;
    uint32_t product = 0;
    int extendedCalls = 0, plainCalls = 0, productCalls = 0;

    OsVersionSource table()
    {
        return {this,
                [](void* c, OsVersionFields* v) {
                    auto* s = static_cast<FakeSource*>(c);
                    ++s->extendedCalls;
                    if (!s->extendedWorks)
                        return false;
                    *v = s->version;
                    return true;
                },
                [](void* c, OsVersionFields* v) {
                    auto* s = static_cast<FakeSource*>(c);
                    ++s->plainCalls;
                    if (!s->plainWorks)
                        return false;
                    *v = s->version;
                    v->suiteMask = 0;  // the plain record has no suite mask
                    return true;
                },
                [](void* c) {
                    auto* s = static_cast<FakeSource*>(c);
                    ++s->productCalls;
                    return s->product;
                }};
    }
};

TEST(OsClass, Determination)
{
    struct Row {
        const char* what;
        bool extendedWorks, plainWorks;
        OsVersionFields version;
        uint32_t product;
        int osClass;
        int plainCalls, productCalls;
        int cacheAfter;
    } rows[] = {
        {"6.0 Home Premium: digitizer class", true, true, nt(6, 0), 3, 10, 0, 1, 10},
        {"6.0 Home Basic", true, true, nt(6, 0), 2, 11, 0, 1, 11},
        {"6.0 product type 48", true, true, nt(6, 0), 48, 5, 0, 1, 5},
        {"6.0 product query missing or failed", true, true, nt(6, 0), 0, 5, 0, 1, 5},
        {"XP Home through the extended record", true, true, nt(5, 1, kSuitePersonal), 0, 9, 0, 0, 9},
        {"XP Home through the plain record reads as XP", false, true, nt(5, 1, kSuitePersonal), 0, 8, 1, 0, 8},
        {"6.0 through the plain record still asks the product", false, true, nt(6, 0), 1, 10, 1, 1, 10},
        {"both record sizes refused", false, false, nt(6, 0), 3, 0, 1, 0, 0},
        {"Windows 98 never asks the product", true, true, nonNt(1, 4, 10), 3, 3, 0, 0, 3},
    };
    for (const Row& r : rows) {
        FakeSource fake;
        fake.extendedWorks = r.extendedWorks;
        fake.plainWorks = r.plainWorks;
        fake.version = r.version;
        fake.product = r.product;
        int cache = 0;
        EXPECT_EQ(determineOsClass(cache, fake.table()), r.osClass) << r.what;
        EXPECT_EQ(fake.extendedCalls, 1) << r.what;
        EXPECT_EQ(fake.plainCalls, r.plainCalls) << r.what;
        EXPECT_EQ(fake.productCalls, r.productCalls) << r.what;
        EXPECT_EQ(cache, r.cacheAfter) << r.what;
    }
}

TEST(OsClass, CacheIsUsedOnceDetermined)
{
    FakeSource fake;
    fake.version = nt(6, 0);
    fake.product = 2;
    int cache = 0;
    EXPECT_EQ(determineOsClass(cache, fake.table()), 11);
    fake.product = 3;  // a second call must not look again
    EXPECT_EQ(determineOsClass(cache, fake.table()), 11);
    EXPECT_EQ(fake.extendedCalls, 1);
    EXPECT_EQ(fake.productCalls, 1);
}

TEST(OsClass, UndeterminedClassIsAskedAgain)
{
    FakeSource fake;
    fake.extendedWorks = false;
    fake.plainWorks = false;
    fake.version = nt(5, 0);
    int cache = 0;
    EXPECT_EQ(determineOsClass(cache, fake.table()), 0);
    fake.plainWorks = true;
    EXPECT_EQ(determineOsClass(cache, fake.table()), 7);
    EXPECT_EQ(fake.extendedCalls, 2);
    EXPECT_EQ(fake.plainCalls, 2);
    EXPECT_EQ(cache, 7);
}

}  // namespace
