// Layout of the stand-in's CoreFoundation objects. Every object starts with
// the same header; the kind names it in reports.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kCfMagic = 0x43466f62;

struct CfBase {
    uint32_t magic;
    const char* kind;
    long refs;
    bool immortal;
    void (*destroy)(CfBase* self);
};

struct __CFString {
    CfBase base;
    std::string text;
};

struct __CFNumber {
    CfBase base;
    int64_t value;
};

struct __CFDictionary {
    CfBase base;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

struct __CFUUID {
    CfBase base;
    CFUUIDBytes bytes;
};

void cfMakeImmortal(CfBase* base);
void cfTrackNew(CfBase* base);
std::string cfStringText(CFStringRef string);
bool cfUuidIs(CFUUIDBytes bytes, CFUUIDRef uuid);
