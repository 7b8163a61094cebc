#include "Lumora/launch_rules.h"
#include "tests/starters/text_fit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Room for any text of these tests.
constexpr size_t kRoom = 512;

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
        wchar_t folder[kRoom];
        wchar_t parameters[kRoom];
        wchar_t commandLine[kRoom];
        ASSERT_TRUE(moduleFolderOf(r.modulePath, folder, kRoom));
        ASSERT_TRUE(javaViewerParameters(settings, folder, parameters, kRoom));
        ASSERT_TRUE(nativeViewerCommandLine(folder, commandLine, kRoom));
        EXPECT_EQ(std::wstring(folder), r.folder);
        EXPECT_EQ(std::wstring(parameters), r.javaParameters);
        EXPECT_EQ(std::wstring(commandLine), r.nativeCommandLine);
    }
}

TEST(LaunchRules, TextsThatDoNotFit)
{
    const TextFitRow rows[] = {
        {"module folder", L"D:\\Tools\\",
         [](wchar_t* text, size_t capacity) { return moduleFolderOf(L"D:\\Tools\\Lumora.exe", text, capacity); }},
        {"java parameters", L"-Xmx256m -jar \"D:\\Tools\\Resources\\ScrivaneJava.jar\"",
         [](wchar_t* text, size_t capacity) {
             return javaViewerParameters(fixedLaunchSettings(), L"D:\\Tools\\", text, capacity);
         }},
        {"native command line", L"\"D:\\Tools\\\\Resources\\ScrivaneViewer.exe\"",
         [](wchar_t* text, size_t capacity) { return nativeViewerCommandLine(L"D:\\Tools\\", text, capacity); }},
    };
    expectTextsFitExactly(rows, 3);
}

// The launch texts for the longest module folder fit into the folder's
// capacity and kLaunchTextExtra.
TEST(LaunchRules, LaunchTextsFitBesideTheLongestFolder)
{
    const size_t folderCapacity = 260;
    const std::wstring folder = L"C:\\" + std::wstring(folderCapacity - 5, L'x') + L"\\";
    ASSERT_EQ(folder.size(), folderCapacity - 1);
    std::vector<wchar_t> text(folderCapacity + kLaunchTextExtra);
    EXPECT_TRUE(javaViewerParameters(fixedLaunchSettings(), folder.c_str(), text.data(), text.size()));
    EXPECT_TRUE(nativeViewerCommandLine(folder.c_str(), text.data(), text.size()));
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
    const fs::path dir = fs::temp_directory_path() / "kestrin-startlog-test";
    fs::remove_all(dir);  // what an interrupted earlier run may have left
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
