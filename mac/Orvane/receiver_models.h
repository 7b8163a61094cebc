// The two receiver models the Mac agent serves, in the order it registers them.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReceiverModel {
    int32_t vendorId;
    int32_t productId;
    const char* dictionaryFailure;  // printed when its matching dictionary cannot be made
};

constexpr ReceiverModel kReceiverModels[] = {
    {0x2B1D, 0x0517, "Could not create KESTRIN matching dictionary."},
    {0x3A52, 0x4C19, "Could not create Morvale matching dictionary."},
};
constexpr size_t kReceiverModelCount = sizeof kReceiverModels / sizeof kReceiverModels[0];

// True for exactly the pairs above.
bool isSupportedReceiver(int32_t vendorId, int32_t productId);
