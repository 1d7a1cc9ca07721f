// The Windows conversions of the platform files: extended-length paths and system error texts.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/windows.hpp"

namespace {

TEST(WindowsPaths, ExtendedLengthForms) {
    wchar_t directory[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, directory), 0u);
    std::wstring current = directory;
    // Windows ends the current directory with a backslash only at a drive root; without this the
    // expected relative path would hold two there.
    if (current.back() == L'\\') current.pop_back();
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:/Games/Alpha", L"\\\\?\\C:\\Games\\Alpha"},
        {L"C:\\Games\\.\\Beta\\..\\Alpha", L"\\\\?\\C:\\Games\\Alpha"},
        {L"C:/", L"\\\\?\\C:\\"},
        {L"//server/share/Games/Alpha", L"\\\\?\\UNC\\server\\share\\Games\\Alpha"},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\?\\C:\\Games/Alpha", L"\\\\?\\C:\\Games\\Alpha"},
        {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {L"games/alpha", L"\\\\?\\" + current + L"\\games\\alpha"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(base::windows::extendedLengthPath(path), expected) << base::windows::fromUtf16(path);
    }
}

TEST(WindowsErrors, SystemTextsAndUnknownCodes) {
    // The wording depends on the system language, so only its presence and its missing line end
    // are checked.
    EXPECT_FALSE(base::windows::systemErrorText(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_NE(base::windows::systemErrorText(ERROR_FILE_NOT_FOUND).back(), '\n');
    EXPECT_EQ(base::windows::systemErrorText(0x2badc0deu), "error 0x2badc0de");
}

}  // namespace
