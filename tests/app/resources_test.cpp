// What the built marrowlume.exe declares to Windows, read back from the file as Explorer and the loader read it.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/windows.hpp"

namespace {

// Opens the built program before each test and closes it afterwards. Resources are read through
// module_, while the version and icon calls that take a file name use path_.
class ProgramResources : public testing::Test {
protected:
    void SetUp() override {
        const auto path = base::windows::toUtf16(MARROWLUME_PROGRAM);
        ASSERT_TRUE(path);
        path_ = *path;
        // Mapped as data, so none of the program's code runs and its imports are not resolved; the
        // resource functions need no more than this.
        module_ = ::LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << base::windows::lastErrorText();
    }
    void TearDown() override {
        // googletest calls TearDown even after a failed assertion in SetUp, so module_ may still
        // be null here.
        if (module_ != nullptr) ::FreeLibrary(module_);
    }

    // Copies the bytes out, so the string outlives the module. A resource that is not found or
    // cannot be loaded comes back empty, which is why callers check the size first.
    std::string resource(const wchar_t* type, int id) {
        HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) return {};
        HGLOBAL loaded = ::LoadResource(module_, found);
        const auto* data = static_cast<const char*>(::LockResource(loaded));
        return data == nullptr ? std::string() : std::string(data, ::SizeofResource(module_, found));
    }

    std::wstring path_;
    HMODULE module_ = nullptr;
};

// The text of the first element `name` in the manifest, or of its attribute `attribute`.
std::string manifestValue(const std::string& manifest, const std::string& name, const std::string& attribute) {
    // A plain text search, not an XML parser: an element written with a namespace prefix would not
    // be found.
    const size_t element = manifest.find("<" + name);
    if (element == std::string::npos) return "(no " + name + ")";
    if (attribute.empty()) {
        // Skips the element's own attributes: in <activeCodePage xmlns="x">UTF-8</activeCodePage>
        // the text starts after the first '>' and ends at the next '<'.
        const size_t start = manifest.find('>', element) + 1;
        return manifest.substr(start, manifest.find('<', start) - start);
    }
    const size_t value = manifest.find(attribute + "=\"", element);
    // An attribute found beyond the tag's '>' belongs to a later element and counts as absent.
    if (value == std::string::npos || value > manifest.find('>', element)) return "(no " + attribute + ")";
    // The 2 covers the equals sign and the opening quote: for Id the value starts 4 characters
    // after the match.
    const size_t start = value + attribute.size() + 2;
    return manifest.substr(start, manifest.find('"', start) - start);
}

TEST_F(ProgramResources, ManifestDeclaresDisplayScalingLongPathsAndUtf8) {
    const std::string manifest = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST 1";
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"dpiAwareness", "", "PerMonitorV2, PerMonitor"},
        {"dpiAware", "", "true/pm"},
        {"longPathAware", "", "true"},
        {"activeCodePage", "", "UTF-8"},
        {"supportedOS", "Id", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},  // Windows 10 and 11
        {"requestedExecutionLevel", "level", "asInvoker"},
    };
    // A missing element yields text such as "(no dpiAware)", so the failure shows what was absent.
    for (const auto& [name, attribute, expected] : cases) {
        EXPECT_EQ(manifestValue(manifest, name, attribute), expected) << name << " " << attribute;
    }
}

TEST_F(ProgramResources, VersionInformationNamesTheProgram) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u) << base::windows::lastErrorText();
    // VerQueryValueW returns pointers into this block, so it must outlive each value read below.
    std::string data(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path_.c_str(), 0, size, data.data()));
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"ProductName", "Marrowlume"},
        {L"FileDescription", "Marrowlume game launcher"},
        {L"OriginalFilename", "marrowlume.exe"},
        {L"CompanyName", "The Marrowlume developers"},
        {L"LegalCopyright", "Copyright (c) 2026 The Marrowlume developers. MIT licence."},
    };
    for (const auto& [name, expected] : cases) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        ASSERT_TRUE(::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << base::windows::fromUtf16(name);
        // The length counts the closing null: "Marrowlume" gives 11, of which 10 are compared.
        // Zero is kept apart because subtracting from an unsigned 0 would wrap around.
        EXPECT_EQ(base::windows::fromUtf16(std::wstring_view(value, length > 0 ? length - 1 : 0)), expected);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_GE(HIWORD(fixed->dwFileVersionMS), 2024u);  // the build's year
}

TEST_F(ProgramResources, IconHasTheShellsSizes) {
    const std::string group = resource(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), 6u) << "no icon group";
    for (const int size : {16, 32, 48, 256}) {
        // Windows picks the closest entry when the exact size is missing, so a nonzero id proves
        // little; the width check below is what catches a missing size.
        const int id = ::LookupIconIdFromDirectoryEx(
            reinterpret_cast<BYTE*>(const_cast<char*>(group.data())), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0) << size;
        // A bitmap entry starts with its header (width at byte 4), a PNG entry with the signature and IHDR.
        const std::string image = resource(RT_ICON, id);
        ASSERT_GT(image.size(), 40u) << size;
        // Unsigned, so that a byte above 0x7f is not sign-extended when shifted and joined.
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(image[i]); };
        const bool png = image.starts_with("\x89PNG");
        // PNG stores the width high byte first and a bitmap header low byte first: 256 is 0, 0, 1,
        // 0 in either, but 48 is 0, 0, 0, 48 in a PNG and 48, 0, 0, 0 in a bitmap.
        const unsigned width = png ? (byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19))
                                   : (byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
        EXPECT_EQ(width, static_cast<unsigned>(size));
    }
    HICON large = nullptr;
    // Asks for one large icon and no small one, so success is a count of 1. The caller owns the
    // handle and must destroy it.
    ASSERT_EQ(::ExtractIconExW(path_.c_str(), 0, &large, nullptr, 1), 1u);
    ::DestroyIcon(large);
}

}  // namespace
