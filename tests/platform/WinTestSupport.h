#pragma once
// What the Windows platform tests share: settings keys that exist only for one test, raw
// value bytes, paths next to the test executable, and what a client library that fails to load
// is and says.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Utf.h"
#include "Platform/win/Registry.h"

namespace bgtest {

using Bytes = std::vector<unsigned char>;

inline Bytes utf16Bytes(const std::u16string& text)
{
    Bytes b(text.size() * sizeof(char16_t));
    if (!b.empty()) std::memcpy(b.data(), text.data(), b.size());
    return b;
}

// A fresh password for one test; it is never printed.
inline std::u16string makePassword(const std::u16string& prefix = u"")
{
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 61);
    static const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::u16string pw = prefix;
    for (int i = 0; i < 20; ++i) pw += alphabet[pick(rd)];
    return pw;
}

// Each test starts without the settings keys, the application's and the tool's, and leaves none
// behind. It refuses to run where one already exists: that is a real installation's setting.
class SettingsKeyTest : public ::testing::Test {
protected:
    static constexpr const wchar_t* kKeys[] = {platform::win::kApplicationKey, platform::win::kToolKey};
    static constexpr const wchar_t* kParents[] = {L"Software\\Kestrelmark\\Belegando", L"Software\\Kestrelmark"};

    void SetUp() override
    {
        for (const wchar_t* key : kKeys)
            ASSERT_FALSE(keyExists(key)) << narrowName(key) << " exists already; "
                                            "the tests run only in a private WINEPREFIX";
        for (int i = 0; i < 2; ++i) parentExisted_[i] = keyExists(kParents[i]);
        owned_ = true;
    }

    void TearDown() override
    {
        if (!owned_) return;  // never delete a key this test did not create
        for (const wchar_t* key : kKeys) {
            RegDeleteTreeW(HKEY_CURRENT_USER, key);
            RegDeleteKeyW(HKEY_CURRENT_USER, key);
        }
        for (int i = 0; i < 2; ++i)
            if (!parentExisted_[i]) RegDeleteKeyW(HKEY_CURRENT_USER, kParents[i]);
        for (const wchar_t* key : kKeys) EXPECT_FALSE(keyExists(key)) << narrowName(key);
    }

    static std::string narrowName(const wchar_t* name)
    {
        std::string n;
        for (; *name; ++name) n += static_cast<char>(*name);
        return n;
    }

    // The key the program reads `value` from: the folder from the application's, the login from the tool's.
    static const wchar_t* keyOf(const wchar_t* value)
    {
        return std::wstring(value) == platform::win::kFolderValue ? platform::win::kApplicationKey
                                                                   : platform::win::kToolKey;
    }

    static bool keyExists(const wchar_t* path)
    {
        platform::win::RegKey k;
        return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, k.receive()) == ERROR_SUCCESS;
    }

    static void createKey(const wchar_t* key = platform::win::kApplicationKey)
    {
        platform::win::RegKey k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.receive(), nullptr),
                  ERROR_SUCCESS);
    }

    // Writes exactly `data` into the key the program reads `name` from: no terminating NUL is added for
    // string types.
    static void setValue(const wchar_t* name, DWORD type, const Bytes& data)
    {
        setValueIn(keyOf(name), name, type, data);
    }
    static void setValueIn(const wchar_t* key, const wchar_t* name, DWORD type, const Bytes& data)
    {
        platform::win::RegKey k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k.get(), name, 0, type, data.empty() ? nullptr : data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    static bool readValue(const wchar_t* name, DWORD& type, Bytes& data, const wchar_t* key = nullptr)
    {
        platform::win::RegKey k;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key ? key : keyOf(name), 0, KEY_READ, k.receive()) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        if (RegQueryValueExW(k.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        data.assign(size, 0);
        return RegQueryValueExW(k.get(), name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    }

private:
    bool owned_ = false;
    bool parentExisted_[2] = {true, true};
};

inline std::string narrow(const std::wstring& text)
{
    return platform::toUtf8(std::u16string(text.begin(), text.end()));
}

// The folder of the running test executable, with a trailing backslash.
inline std::wstring executableFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The system's words for a load failure as the message quotes them.
inline std::string systemWords(DWORD code, const std::wstring& file)
{
    wchar_t buf[1024] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                                   1024, nullptr);
    std::wstring text(buf, n);
    while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
    for (std::size_t at; (at = text.find(L"%1")) != std::wstring::npos;) text.replace(at, 2, file);
    return (text.empty() ? std::string() : "\u201E" + narrow(text) + "\u201C, ") + "Fehler " + std::to_string(code);
}

// A minimal DLL image for `machine`: headers and one empty section, nothing to run. Enough for the
// loader to see a library built for that machine.
inline void writeImage(const std::wstring& path, WORD machine)
{
    std::vector<unsigned char> file(0x400, 0);
    auto& dos = *reinterpret_cast<IMAGE_DOS_HEADER*>(file.data());
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = 0x40;
    const bool wide = machine == IMAGE_FILE_MACHINE_AMD64;
    auto& nt32 = *reinterpret_cast<IMAGE_NT_HEADERS32*>(file.data() + 0x40);
    auto& nt64 = *reinterpret_cast<IMAGE_NT_HEADERS64*>(file.data() + 0x40);
    nt32.Signature = IMAGE_NT_SIGNATURE;
    IMAGE_FILE_HEADER& fh = nt32.FileHeader;
    fh.Machine = machine;
    fh.NumberOfSections = 1;
    fh.SizeOfOptionalHeader = wide ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
    fh.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL |
                         (wide ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
    const auto fill = [](auto& oh, WORD magic) {
        oh.Magic = magic;
        oh.ImageBase = 0x10000000;
        oh.SectionAlignment = 0x1000;
        oh.FileAlignment = 0x200;
        oh.MajorOperatingSystemVersion = 6;
        oh.MajorSubsystemVersion = 6;
        oh.SizeOfImage = 0x2000;
        oh.SizeOfHeaders = 0x200;
        oh.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
        oh.SizeOfStackReserve = 0x100000;
        oh.SizeOfStackCommit = 0x1000;
        oh.SizeOfHeapReserve = 0x100000;
        oh.SizeOfHeapCommit = 0x1000;
        oh.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    };
    if (wide)
        fill(nt64.OptionalHeader, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    else
        fill(nt32.OptionalHeader, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    auto* section = reinterpret_cast<IMAGE_SECTION_HEADER*>(file.data() + 0x40 + 4 + sizeof(IMAGE_FILE_HEADER) +
                                                             fh.SizeOfOptionalHeader);
    std::memcpy(section->Name, ".text", 5);
    section->Misc.VirtualSize = 0x200;
    section->VirtualAddress = 0x1000;
    section->SizeOfRawData = 0x200;
    section->PointerToRawData = 0x200;
    section->Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace bgtest
