// The agent's classification of the running Windows version, which decides
// whether it asks its receivers for digitizer mode without probing the ink
// platform (class 10) or probes first (every other class).
//
// The rule is a pure function of the version record's fields and, on major
// version 6, of the product type. Reading them is the platform's business: it
// is handed in as a small function table so that the order of the calls, the
// fallback to the plain record and the cache can be tested without Windows.
#pragma once

#include <cstdint>

// The fields of the version record that the rule looks at.
struct OsVersionFields {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t platformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
    uint16_t suiteMask = 0;   // 0 when read through the plain record
};

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformNt = 2;
constexpr uint16_t kSuitePersonal = 0x0200;

// The classes. 0 is "not determined" and is never cached.
constexpr int kOsClassUnknown = 0;
constexpr int kOsClassDigitizerWithoutProbe = 10;

// The class of a version record. productType is what the product query gave
// for version 6.0 SP 0.0; 0 when the query is unavailable or failed. It is
// looked at only for NT major version 6.
int classifyOsVersion(const OsVersionFields& version, uint32_t productType);

// True when the rule needs the product type for this record (NT, major 6).
bool osClassNeedsProductType(const OsVersionFields& version);

// How the platform answers the questions of determineOsClass.
struct OsVersionSource {
    void* context;
    // The version record read with the extended record size; false on failure.
    bool (*readExtended)(void* context, OsVersionFields* version);
    // The same with the plain record size (the suite mask then reads 0).
    bool (*readPlain)(void* context, OsVersionFields* version);
    // The product type for version 6.0 SP 0.0, or 0 when unavailable or failed.
    uint32_t (*productType)(void* context);
};

// The whole determination with its cache: a cached class other than 0 is
// returned at once; otherwise the extended record is read, then the plain one
// if that failed, and 0 is returned (and not cached) if both failed. The
// product type is asked for only when the record needs it.
int determineOsClass(int& cache, const OsVersionSource& source);
