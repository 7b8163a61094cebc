// CoreFoundation objects of the stand-in: strings, numbers, dictionaries,
// UUIDs, and the accounting of every object's references.
#include <CoreFoundation/CoreFoundation.h>

#include "standin_check.h"
#include "standin_internal.h"
#include "cf_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct LiveObject {
    std::string kind;
    bool coreFoundation;
};

std::map<const void*, LiveObject>& liveObjects()
{
    static auto* objects = new std::map<const void*, LiveObject>;
    return *objects;
}

std::vector<std::string>& misuses()
{
    static auto* found = new std::vector<std::string>;
    return *found;
}

std::set<const void*>& immortals()
{
    static auto* objects = new std::set<const void*>;
    return *objects;
}

std::string describe(const void* object)
{
    const CfBase* base = static_cast<const CfBase*>(object);
    std::string text = base->kind;
    if (std::strcmp(base->kind, "CFString") == 0)
        text += " \"" + static_cast<const __CFString*>(object)->text + "\"";
    else if (std::strcmp(base->kind, "CFNumber") == 0)
        text += " " + std::to_string(static_cast<const __CFNumber*>(object)->value);
    return text;
}

void writeReportAtExit()
{
    const char* path = std::getenv("ORVANE_STANDIN_CHECK");
    if (!path)
        return;
    std::string report = standinObjectReport();
    if (report.empty())
        report = "clean\n";
    if (FILE* f = std::fopen(path, "w")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
    }
}

struct ExitReport {
    ExitReport()
    {
        if (std::getenv("ORVANE_STANDIN_CHECK"))
            std::atexit(writeReportAtExit);
    }
} gExitReport;

struct AllocatorObject {
    int unused;
};
const AllocatorObject gDefaultAllocator = {0};

void destroyString(CfBase* base) { delete reinterpret_cast<__CFString*>(base); }
void destroyNumber(CfBase* base) { delete reinterpret_cast<__CFNumber*>(base); }
void destroyUuid(CfBase* base) { delete reinterpret_cast<__CFUUID*>(base); }

void destroyDictionary(CfBase* base)
{
    auto* dictionary = reinterpret_cast<__CFDictionary*>(base);
    for (auto& entry : dictionary->entries) {
        CFRelease(entry.first);
        CFRelease(entry.second);
    }
    delete dictionary;
}

bool sameUuid(const CFUUIDBytes& a, const CFUUIDBytes& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const CFAllocatorRef kCFAllocatorDefault = reinterpret_cast<CFAllocatorRef>(&gDefaultAllocator);
struct CFDictionaryKeyCallBacks {
    int unused;
};
struct CFDictionaryValueCallBacks {
    int unused;
};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

void standinTrack(const void* object, const char* kind) { liveObjects()[object] = {kind, false}; }
void standinUntrack(const void* object) { liveObjects().erase(object); }
bool standinIsTracked(const void* object) { return liveObjects().count(object) != 0; }

static bool cfIsLive(const void* object)
{
    auto found = liveObjects().find(object);
    return found != liveObjects().end() && found->second.coreFoundation;
}
void standinNoteMisuse(const std::string& what) { misuses().push_back(what); }

void cfMakeImmortal(CfBase* base)
{
    base->immortal = true;
    immortals().insert(base);
}

void cfTrackNew(CfBase* base) { liveObjects()[base] = {base->kind, true}; }

std::string standinObjectReport()
{
    std::string report;
    for (const auto& object : liveObjects()) {
        if (object.second.coreFoundation) {
            const CfBase* base = static_cast<const CfBase*>(object.first);
            report += "leaked " + describe(base) + " (references " + std::to_string(base->refs) + ")\n";
        } else {
            report += "leaked " + object.second.kind + "\n";
        }
    }
    report += standinIoReport();
    report += standinDisplayReport();
    for (const std::string& m : misuses())
        report += m + "\n";
    return report;
}

void standinForgetMisuse() { misuses().clear(); }

void standinForgetLiveObjects()
{
    // Kept reachable, so that they are not reported again, by LeakSanitizer either.
    static auto* forgotten = new std::vector<const void*>;
    for (const auto& object : liveObjects())
        forgotten->push_back(object.first);
    liveObjects().clear();
    standinIoForget();
    standinDisplayForget();
}

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object == nullptr) {
        standinNoteMisuse("CFRetain of NULL");
        return object;
    }
    if (immortals().count(object))
        return object;
    if (!cfIsLive(object)) {
        standinNoteMisuse("CFRetain of an object already freed");
        return object;
    }
    ++static_cast<CfBase*>(const_cast<void*>(object))->refs;
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object == nullptr) {
        standinNoteMisuse("CFRelease of NULL");
        return;
    }
    if (immortals().count(object))
        return;
    if (!cfIsLive(object)) {
        standinNoteMisuse("over-released: CFRelease of an object already freed");
        return;
    }
    CfBase* base = static_cast<CfBase*>(const_cast<void*>(object));
    if (--base->refs > 0)
        return;
    standinUntrack(base);
    base->destroy(base);
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const CfBase* x = static_cast<const CfBase*>(a);
    const CfBase* y = static_cast<const CfBase*>(b);
    if (std::strcmp(x->kind, y->kind) != 0)
        return false;
    if (std::strcmp(x->kind, "CFString") == 0)
        return static_cast<const __CFString*>(a)->text == static_cast<const __CFString*>(b)->text;
    if (std::strcmp(x->kind, "CFNumber") == 0)
        return static_cast<const __CFNumber*>(a)->value == static_cast<const __CFNumber*>(b)->value;
    if (std::strcmp(x->kind, "CFUUID") == 0)
        return sameUuid(static_cast<const __CFUUID*>(a)->bytes, static_cast<const __CFUUID*>(b)->bytes);
    return false;
}

CFStringRef __CFStringMakeConstantString(const char* text)
{
    static auto* constants = new std::map<std::string, __CFString*>;
    auto found = constants->find(text);
    if (found != constants->end())
        return found->second;
    auto* string = new __CFString;
    string->base = {kCfMagic, "CFString", 1, false, destroyString};
    string->text = text;
    cfMakeImmortal(&string->base);
    (*constants)[text] = string;
    return string;
}

std::string cfStringText(CFStringRef string)
{
    return string ? string->text : std::string();
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (!value)
        return nullptr;
    int64_t v = 0;
    switch (type) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        v = *static_cast<const int32_t*>(value);
        break;
    case kCFNumberSInt64Type:
        v = *static_cast<const int64_t*>(value);
        break;
    default:
        return nullptr;
    }
    auto* number = new __CFNumber;
    number->base = {kCfMagic, "CFNumber", 1, false, destroyNumber};
    number->value = v;
    cfTrackNew(&number->base);
    return number;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    if (!number || !value)
        return false;
    switch (type) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        *static_cast<int32_t*>(value) = static_cast<int32_t>(number->value);
        return number->value >= INT32_MIN && number->value <= INT32_MAX;
    case kCFNumberSInt64Type:
        *static_cast<int64_t*>(value) = number->value;
        return true;
    default:
        return false;
    }
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    auto* dictionary = new __CFDictionary;
    dictionary->base = {kCfMagic, "CFDictionary", 1, false, destroyDictionary};
    cfTrackNew(&dictionary->base);
    return dictionary;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    if (!dictionary)
        return nullptr;
    for (const auto& entry : dictionary->entries) {
        if (CFEqual(entry.first, key))
            return entry.second;
    }
    return nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (!dictionary || !key || !value)
        return;
    CFRetain(value);
    for (auto& entry : dictionary->entries) {
        if (CFEqual(entry.first, key)) {
            CFRelease(entry.second);
            entry.second = value;
            return;
        }
    }
    CFRetain(key);
    dictionary->entries.emplace_back(key, value);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    return dictionary ? static_cast<CFIndex>(dictionary->entries.size()) : 0;
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                         UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11,
                                         UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15)
{
    static auto* constants = new std::vector<__CFUUID*>;
    const CFUUIDBytes bytes = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
    for (__CFUUID* uuid : *constants) {
        if (sameUuid(uuid->bytes, bytes))
            return uuid;
    }
    auto* uuid = new __CFUUID;
    uuid->base = {kCfMagic, "CFUUID", 1, false, destroyUuid};
    uuid->bytes = bytes;
    cfMakeImmortal(&uuid->base);
    constants->push_back(uuid);
    return uuid;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    CFUUIDBytes bytes;
    std::memset(&bytes, 0, sizeof bytes);
    return uuid ? uuid->bytes : bytes;
}

bool cfUuidIs(CFUUIDBytes bytes, CFUUIDRef uuid)
{
    return uuid && sameUuid(bytes, uuid->bytes);
}
