#include "os_class.h"

bool osClassNeedsProductType(const OsVersionFields& version)
{
    return version.platformId == kPlatformNt && version.majorVersion == 6;
}

static int classifyByProductType(uint32_t productType)
{
    switch (productType) {
    case 2:   // Home Basic
    case 5:   // Home Basic N
    case 11:  // Starter
        return 11;
    case 1:   // Ultimate
    case 3:   // Home Premium
    case 4:   // Enterprise
    case 6:   // Business
    case 16:  // Business N
    case 19:  // Home Server
        return kOsClassDigitizerWithoutProbe;
    default:
        return 0;  // not settled by the product type
    }
}

int classifyOsVersion(const OsVersionFields& version, uint32_t productType)
{
    if (version.platformId == kPlatformWin32s)
        return 1;
    if (version.platformId != kPlatformNt) {
        if (version.majorVersion == 4 && version.minorVersion == 10)
            return 3;  // Windows 98
        if (version.majorVersion == 4 && version.minorVersion == 90)
            return 4;  // Windows Me
        return 2;
    }
    if (version.majorVersion == 4)
        return 6;
    if (version.majorVersion == 6) {
        int byProduct = classifyByProductType(productType);
        if (byProduct != 0)
            return byProduct;
    }
    if (version.majorVersion == 5) {
        if (version.minorVersion == 0)
            return 7;
        if (version.minorVersion == 1)
            return (version.suiteMask & kSuitePersonal) ? 9 : 8;
    }
    return 5;
}

int determineOsClass(int& cache, const OsVersionSource& source)
{
    if (cache != kOsClassUnknown)
        return cache;
    OsVersionFields version;
    if (!source.readExtended(source.context, &version)) {
        version = OsVersionFields();
        if (!source.readPlain(source.context, &version))
            return kOsClassUnknown;
    }
    uint32_t productType = osClassNeedsProductType(version) ? source.productType(source.context) : 0;
    cache = classifyOsVersion(version, productType);
    return cache;
}
