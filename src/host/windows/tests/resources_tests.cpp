// Korvo.exe's resources and headers, read back from the built file.

#include "check.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds the path from the running test program's own folder, so Korvo.exe must lie beside it; the
// working directory plays no part.
std::wstring BuiltHostPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\Korvo.exe";
}

// Korvo.exe mapped for its resources only.
class HostImage {
public:
    // Mapped as data, the program runs no code and its DLLs are not loaded. A failed load leaves
    // the module null, which Resource answers with an empty string.
    HostImage()
        : module(::LoadLibraryExW(BuiltHostPath().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~HostImage() {
        if (module) ::FreeLibrary(module);
    }
    // A copy would free the same module a second time.
    HostImage(const HostImage&) = delete;
    HostImage& operator=(const HostImage&) = delete;

    // Returns a copy of the bytes, so the result may outlive the image. A missing module or
    // resource gives an empty string. Type comes before name here, the reverse of FindResourceW.
    std::string Resource(LPCWSTR type, LPCWSTR name) const {
        if (!module) return {};
        HRSRC found = ::FindResourceW(module, name, type);
        if (!found) return {};
        HGLOBAL loaded = ::LoadResource(module, found);
        const void* data = loaded ? ::LockResource(loaded) : nullptr;
        return data ? std::string(static_cast<const char*>(data), ::SizeofResource(module, found)) : std::string();
    }

    HMODULE module;
};

// Low byte first: 06 00 gives 6. The casts keep bytes from 0x80 up from being sign-extended over
// the other bits. The caller must know that at + 1 is in range.
unsigned ReadLittle16(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// High byte first, as PNG stores its numbers: 00 00 01 00 gives 256. The caller must know that
// four bytes are there.
unsigned ReadBig32(const std::string& bytes, size_t at) {
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Looks in the string table for language 0409 and code page 04e4, the pair the Translation value
// must also name. The value found points into the block, so it is copied out.
std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return L"(missing)";
    return static_cast<const wchar_t*>(value);
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the version strings are ASCII
}

} // namespace

// Follows the ids in icon group 101 to the single images, and holds each size against both the
// group entry and the PNG's own header.
HOST_TEST(TheIconGroupHoldsSixRgbaPngImages) {
    const HostImage image;
    CHECK(image.module != nullptr);
    const std::string group = image.Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    // GRPICONDIR: reserved, type 1 (icon), count; then 14-byte entries ending in the icon's id.
    CHECK(group.size() >= 6);
    // A failed CHECK only reports and goes on, so the test itself must return before it reads
    // bytes that are not there.
    if (group.size() < 6) return;
    CHECK_EQ(ReadLittle16(group, 2), 1u);
    CHECK_EQ(ReadLittle16(group, 4), 6u);
    CHECK_EQ(group.size(), 6u + 14u * 6u);
    // Six entries make 90 bytes. The last starts at 76 and its id fills bytes 88 and 89, so the
    // exact size keeps the loop's reads in range.
    if (group.size() != 6u + 14u * 6u) return;
    const unsigned sizes[] = {16, 32, 48, 64, 128, 256};
    for (size_t i = 0; i < 6; ++i) {
        const size_t entry = 6 + 14 * i;
        const std::string label = "image " + std::to_string(sizes[i]);
        const unsigned width = static_cast<unsigned char>(group[entry]);
        // The width has one byte, so 256 is stored as 0.
        CHECK_EQ_CASE(width == 0 ? 256u : width, sizes[i], label);
        CHECK_EQ_CASE(ReadLittle16(group, entry + 6), 32u, label); // bits per pixel
        const std::string icon = image.Resource(RT_ICON, MAKEINTRESOURCEW(ReadLittle16(group, entry + 12)));
        CHECK_EQ_CASE(icon.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0, label);
        // The last byte read below is at offset 25: 8 bytes of signature, 8 of chunk length and
        // type, then width at 16, height at 20, depth at 24 and colour type at 25.
        if (icon.size() < 26) continue;
        CHECK_EQ_CASE(ReadBig32(icon, 16), sizes[i], label); // IHDR width
        CHECK_EQ_CASE(ReadBig32(icon, 20), sizes[i], label); // IHDR height
        CHECK_EQ_CASE(static_cast<int>(icon[24]), 8, label); // bits per channel
        CHECK_EQ_CASE(static_cast<int>(icon[25]), 6, label); // colour type: RGBA
    }
}

HOST_TEST(TheManifestAsksForPerMonitorV2AndNamesWindows10) {
    const HostImage image;
    const std::string manifest = image.Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    const char* expected[] = {
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
    };
    // The parts are matched as exact text, so even a change of spacing or attribute order in the
    // manifest fails here.
    for (const char* part : expected)
        CHECK_EQ_CASE(manifest.find(part) != std::string::npos, true, part);
    size_t count = 0;
    // Searching on from at + 1 steps past the last hit; from the same place it would find that hit
    // for ever.
    for (size_t at = manifest.find("<supportedOS"); at != std::string::npos; at = manifest.find("<supportedOS", at + 1))
        ++count;
    CHECK_EQ(count, 1u);
}

HOST_TEST(TheVersionBlockHoldsTheProductsNumbersAndStrings) {
    const std::wstring path = BuiltHostPath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    CHECK(size > 0);
    if (size == 0) return;
    std::vector<char> block(size);
    CHECK(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer received leads into the block, which must stay alive and unchanged while it is
    // used.
    CHECK(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
    if (!fixed) return;
    // Each half holds two 16-bit numbers, high word first: 0x00010000 is 1.0 and 0x00000001 is
    // 0.1, together 1.0.0.1.
    CHECK_EQ(fixed->dwFileVersionMS, 0x00010000u);
    CHECK_EQ(fixed->dwFileVersionLS, 0x00000001u);
    CHECK_EQ(fixed->dwProductVersionMS, 0x00010000u);
    CHECK_EQ(fixed->dwProductVersionLS, 0x00000001u);
    CHECK_EQ(fixed->dwFileFlags, 0u);
    CHECK_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    CHECK_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct Row {
        const wchar_t* name;
        const char* expected;
    };
    const Row rows[] = {
        {L"CompanyName", "Orvane Labs"},
        {L"FileDescription", "Korvo"},
        {L"FileVersion", "1.0.0+1"},
        {L"InternalName", "Korvo"},
        {L"LegalCopyright", "Copyright (C) 2025 Orvane Labs. All rights reserved."},
        {L"OriginalFilename", "Korvo.exe"},
        {L"ProductName", "Korvo"},
        {L"ProductVersion", "1.0.0+1"},
    };
    for (const Row& row : rows)
        CHECK_EQ_CASE(Narrow(VersionString(block, row.name)), std::string(row.expected), Narrow(row.name));

    // Language sits in the low word and code page in the high word, so 0x04e40409 is the same pair
    // that the string table's name writes as 040904e4.
    DWORD* translation = nullptr;
    CHECK(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                           &length) &&
          translation && length >= 4);
    if (translation) CHECK_EQ(*translation, 0x04e40409u); // language 0x0409, code page 1252
}

HOST_TEST(TheHostIsAnX64GuiProgram) {
    std::ifstream in(BuiltHostPath().c_str(), std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CHECK(file.size() > 0x200);
    if (file.size() <= 0x200) return;
    IMAGE_DOS_HEADER dos;
    // Copied rather than cast, since the string's bytes need not be aligned for the header. The
    // size check above leaves ample room for it.
    std::memcpy(&dos, file.data(), sizeof(dos));
    IMAGE_NT_HEADERS64 nt;
    CHECK(static_cast<size_t>(dos.e_lfanew) + sizeof(nt) <= file.size());
    std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof(nt));
    CHECK_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    // Windows opens no console of its own for a program of the GUI subsystem.
    CHECK_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}
