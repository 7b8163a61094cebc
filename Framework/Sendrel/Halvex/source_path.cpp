#include "Framework/Sendrel/Halvex/source_path.h"

#include "protocol/bounded_text.h"

#include <cwchar>

bool agentSourcePath(const wchar_t* ownPath, const wchar_t* title, wchar_t* source, size_t capacity)
{
    // An empty title "occurs" at the start of every path, which would name a
    // Sendrel.exe in the current directory instead of Halvex's own folder.
    if (title[0] == 0)
        return false;
    const wchar_t* at = std::wcsstr(ownPath, title);
    if (at == nullptr)
        return false;
    size_t length = 0;
    return appendText(source, capacity, length, ownPath, size_t(at - ownPath)) &&
           appendText(source, capacity, length, kAgentFileName);
}

bool agentCopyPath(const wchar_t* tempFolder, wchar_t* copy, size_t capacity)
{
    size_t length = 0;
    return appendText(copy, capacity, length, tempFolder) && appendText(copy, capacity, length, kAgentFileName);
}

bool agentCommandLine(const wchar_t* copyPath, wchar_t* commandLine, size_t capacity)
{
    size_t length = 0;
    return appendText(commandLine, capacity, length, L"\"") && appendText(commandLine, capacity, length, copyPath) &&
           appendText(commandLine, capacity, length, L"\" \"1\"");
}
