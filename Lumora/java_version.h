// Which registered Java runtime the viewer starter takes: the acceptance test
// of a version name against the minimum, the choice of the highest accepted
// name, and the rule that stops the search at the registered current version.
// No platform calls; the registry walk (java_runtime_windows.cpp) hands every
// name in and does what the answer says.
#pragma once

#include <cstddef>

// Outcomes of the search.
enum JavaRuntimeOutcome {
    RuntimeFound = 0,           // a version was chosen and its home was read
    NoRuntimeKey = 100,         // no runtime registered at all
    NoSuitableVersion = 101,    // no registered version was accepted
    RuntimeKeyUnreadable = 102  // the chosen version's key or home cannot be read
};

// All texts are zero-terminated.

// Texts are compared code unit by code unit by numeric value; a prefix sorts
// before the longer text. No case folding, no reading of numbers: "1.10"
// sorts before "1.5 ".
int compareVersionTexts(const wchar_t* a, const wchar_t* b);

// A name is accepted when it begins with the whole minimum text (an empty
// minimum accepts everything) or, with the accept-newer switch "1", when the
// minimum sorts strictly before it. Only the text "1" switches on.
bool javaVersionAccepted(const wchar_t* name, const wchar_t* minimum, const wchar_t* acceptNewer);

// The registry's sub-key names that the search examines are shorter than
// this (its enumeration ends at a longer one); so is the best name.
constexpr size_t kJavaVersionNameCapacity = 100;

// The search over the names in registry order.
struct JavaVersionSearch {
    const wchar_t* minimum;
    const wchar_t* acceptNewer;
    const wchar_t* currentVersion;           // "CurrentVersion" of the base key, empty when unreadable
    wchar_t best[kJavaVersionNameCapacity];  // highest accepted name so far, empty at the start
};

struct JavaVersionStep {
    bool accepted;
    bool replaced;  // the name became the best: its home must be read now
    bool stop;      // the best is the current version: examine no further names
};

// A name of kJavaVersionNameCapacity characters or more, which the registry
// walk never hands in, is not accepted.
JavaVersionStep considerJavaVersion(JavaVersionSearch& search, const wchar_t* name);
