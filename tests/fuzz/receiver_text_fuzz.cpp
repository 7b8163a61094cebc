// The receiver model's text form (receiverFromText, receiverToText), by which
// the emulated receivers of the tests live in files. The whole input is the
// text. A text that is refused leaves the state alone; one that is taken,
// written back, reads as the same state and is written the same again.
#include "fuzz_support.h"

#include "tests/support/receiver/receiver_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    ReceiverState state;
    state.mode = 7;  // a state no text of one line holds whole
    state.faults.readBackFails = true;
    state.received.push_back(ReportBytes{});
    state.readBacks = 3;
    const std::string before = receiverToText(state);

    if (!receiverFromText(text, state)) {
        FUZZ_CHECK(receiverToText(state) == before);
        return 0;
    }
    const std::string written = receiverToText(state);
    ReceiverState again;
    FUZZ_CHECK(receiverFromText(written, again));
    FUZZ_CHECK(again.mode == state.mode && again.width == state.width && again.height == state.height);
    FUZZ_CHECK(again.readBacks == state.readBacks && again.received == state.received);
    FUZZ_CHECK(receiverToText(again) == written);
    return 0;
}
