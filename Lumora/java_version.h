// Which registered Java runtime the viewer starter takes: the acceptance test
// of a version name against the minimum, the choice of the highest accepted
// name, and the rule that stops the search at the registered current version.
// No platform calls; the registry walk (java_runtime_windows.cpp) hands every
// name in and does what the answer says.
#pragma once

#include <string>

// Outcomes of the search.
enum JavaRuntimeOutcome {
    RuntimeFound = 0,           // a version was chosen and its home was read
    NoRuntimeKey = 100,         // no runtime registered at all
    NoSuitableVersion = 101,    // no registered version was accepted
    RuntimeKeyUnreadable = 102  // the chosen version's key or home cannot be read
};

// Texts are compared code unit by code unit by numeric value; a prefix sorts
// before the longer text. No case folding, no reading of numbers: "1.10"
// sorts before "1.5 ".
int compareVersionTexts(const std::wstring& a, const std::wstring& b);

// A name is accepted when it begins with the whole minimum text (an empty
// minimum accepts everything) or, with the accept-newer switch "1", when the
// minimum sorts strictly before it. Only the text "1" switches on.
bool javaVersionAccepted(const std::wstring& name, const std::wstring& minimum, const std::wstring& acceptNewer);

// The search over the names in registry order.
struct JavaVersionSearch {
    std::wstring minimum;
    std::wstring acceptNewer;
    std::wstring currentVersion;  // "CurrentVersion" of the base key, empty when unreadable
    std::wstring best;            // highest accepted name so far
};

struct JavaVersionStep {
    bool accepted;
    bool replaced;  // the name became the best: its home must be read now
    bool stop;      // the best is the current version: examine no further names
};

JavaVersionStep considerJavaVersion(JavaVersionSearch& search, const std::wstring& name);
