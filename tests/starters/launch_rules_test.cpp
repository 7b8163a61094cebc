#include "Lumora/launch_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(LaunchRules, TextsFromTheModulePath)
{
    struct Row {
        const wchar_t* modulePath;
        const wchar_t* folder;
        const wchar_t* javaParameters;
        const wchar_t* nativeCommandLine;
    } rows[] = {
        {L"D:\\Tools\\Notes\\Lumora.exe", L"D:\\Tools\\Notes\\",
         L"-Xmx256m -jar \"D:\\Tools\\Notes\\Resources\\ScrivaneJava.jar\"",
         L"\"D:\\Tools\\Notes\\\\Resources\\ScrivaneViewer.exe\""},
        {L"C:\\Program Files\\Kestrin Viewer\\Lumora.exe", L"C:\\Program Files\\Kestrin Viewer\\",
         L"-Xmx256m -jar \"C:\\Program Files\\Kestrin Viewer\\Resources\\ScrivaneJava.jar\"",
         L"\"C:\\Program Files\\Kestrin Viewer\\\\Resources\\ScrivaneViewer.exe\""},
        {L"Lumora.exe", L"", L"-Xmx256m -jar \"Resources\\ScrivaneJava.jar\"",
         L"\"\\Resources\\ScrivaneViewer.exe\""},
    };
    const LaunchSettings settings = fixedLaunchSettings();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.modulePath)));
        const std::wstring folder = moduleFolderOf(r.modulePath);
        EXPECT_EQ(folder, r.folder);
        EXPECT_EQ(javaViewerParameters(settings, folder), r.javaParameters);
        EXPECT_EQ(nativeViewerCommandLine(folder), r.nativeCommandLine);
    }
}

TEST(LaunchRules, Switches)
{
    EXPECT_TRUE(switchOn(L"1"));
    for (const wchar_t* off : {L"0", L"", L"11", L" 1", static_cast<const wchar_t*>(nullptr)})
        EXPECT_FALSE(switchOn(off));
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LaunchRules, StartLog)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kestrin-startlog-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    const fs::path file = dir / kStartLogFile;
    const std::string name = file.string();

    // Missing: no log, and none is created.
    FILE* log = openStartLog(name.c_str());
    EXPECT_EQ(log, nullptr);
    WriteStartLogLine(log, kStartLogLine);
    EXPECT_FALSE(fs::exists(file));

    // Present: emptied, then exactly one line, in text mode.
    std::ofstream(file, std::ios::binary) << "old line 1\r\nold line 2 that is longer than the new one\r\n";
    log = openStartLog(name.c_str());
    ASSERT_NE(log, nullptr);
    WriteStartLogLine(log, kStartLogLine);
    std::fclose(log);
#ifdef _WIN32
    EXPECT_EQ(contents(file), "Logging started.\r\n");
#else
    EXPECT_EQ(contents(file), "Logging started.\n");
#endif
    fs::remove_all(dir);
}

}  // namespace
