// Halvex's path rules (Framework/Sendrel/Halvex/source_path.h). Input: two
// bytes of buffer capacity, then wide texts: Halvex's own path, its title, the
// temporary folder, each in a block of exactly its length. Each text goes into
// a buffer of exactly the capacity: nothing is written past it; the text is
// taken exactly when it fits with its zero and is then the expected text.
// A title that is empty or does not occur leaves the buffer untouched.
#include "fuzz_support.h"

#include "Framework/Sendrel/Halvex/source_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const size_t capacity = size_t(fuzzByte(in)) | size_t(fuzzByte(in) & 0x0F) << 8;
    const std::wstring ownPath = fuzzWideText(in);
    const std::wstring title = fuzzWideText(in);
    const std::wstring tempFolder = fuzzWideText(in);

    const auto ownPathBlock = exactWide(ownPath);
    const auto titleBlock = exactWide(title);
    const auto tempFolderBlock = exactWide(tempFolder);

    {
        const auto buffer = unwrittenBuffer(capacity);
        const bool taken = agentSourcePath(ownPathBlock.get(), titleBlock.get(), buffer.get(), capacity);
        const size_t at = title.empty() ? std::wstring::npos : ownPath.find(title);
        if (at == std::wstring::npos) {
            FUZZ_CHECK(!taken);
            for (size_t i = 0; i < capacity; ++i)
                FUZZ_CHECK(buffer[i] == kUnwritten);
        } else {
            fuzzCheckWritten(taken, buffer.get(), capacity, ownPath.substr(0, at) + kAgentFileName);
        }
    }

    const std::wstring copyPath = tempFolder + kAgentFileName;
    {
        const auto buffer = unwrittenBuffer(capacity);
        fuzzCheckWritten(agentCopyPath(tempFolderBlock.get(), buffer.get(), capacity), buffer.get(), capacity,
                         copyPath);
    }
    {
        // The copy's path as the program has it: the temporary folder's, or
        // any text the input gives.
        for (const std::wstring* path : {&copyPath, &ownPath}) {
            const auto pathBlock = exactWide(*path);
            const auto buffer = unwrittenBuffer(capacity);
            const std::wstring expected = L"\"" + *path + L"\" \"1\"";
            FUZZ_CHECK(expected.size() == path->size() + kAgentCommandLineExtra);
            fuzzCheckWritten(agentCommandLine(pathBlock.get(), buffer.get(), capacity), buffer.get(), capacity,
                             expected);
        }
    }
    return 0;
}
