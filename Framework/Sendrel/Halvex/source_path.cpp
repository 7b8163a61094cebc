#include "Framework/Sendrel/Halvex/source_path.h"

bool agentSourcePath(const std::wstring& ownPath, const std::wstring& title, std::wstring& source)
{
    // An empty title "occurs" at the start of every path, which would name a
    // Sendrel.exe in the current directory instead of Halvex's own folder.
    if (title.empty())
        return false;
    const size_t at = ownPath.find(title);
    if (at == std::wstring::npos)
        return false;
    source = ownPath.substr(0, at) + kAgentFileName;
    return true;
}

std::wstring agentCopyPath(const std::wstring& tempFolder)
{
    return tempFolder + kAgentFileName;
}

std::wstring agentCommandLine(const std::wstring& copyPath)
{
    return L"\"" + copyPath + L"\" \"1\"";
}
