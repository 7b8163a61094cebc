// The two receiver models the Mac agent serves, in the order it registers them.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReceiverModel {
    int32_t vendorId;
    int32_t productId;
    const char* dictionaryFailure;  // printed when its matching dictionary cannot be made
};

// kReceiverModels, made at build time from the one model list
// (protocol/receiver-models.txt).
#include "receiver_models_table.h"
constexpr size_t kReceiverModelCount = sizeof kReceiverModels / sizeof kReceiverModels[0];

// True for exactly the pairs above.
bool isSupportedReceiver(int32_t vendorId, int32_t productId);
