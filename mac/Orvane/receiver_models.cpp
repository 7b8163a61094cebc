#include "receiver_models.h"

bool isSupportedReceiver(int32_t vendorId, int32_t productId)
{
    for (const ReceiverModel& model : kReceiverModels) {
        if (model.vendorId == vendorId && model.productId == productId)
            return true;
    }
    return false;
}
