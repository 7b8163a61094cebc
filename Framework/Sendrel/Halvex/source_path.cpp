#include "Framework/Sendrel/Halvex/source_path.h"

#include <cwchar>

namespace {

// Adds count characters of piece to the text, which holds length characters
// so far, and ends it with a zero; false when they do not fit into capacity.
bool appendText(wchar_t* text, size_t capacity, size_t& length, const wchar_t* piece, size_t count)
{
    if (length + count >= capacity)
        return false;
    std::wmemcpy(text + length, piece, count);
    length += count;
    text[length] = 0;
    return true;
}

bool appendText(wchar_t* text, size_t capacity, size_t& length, const wchar_t* piece)
{
    return appendText(text, capacity, length, piece, std::wcslen(piece));
}

}  // namespace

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
