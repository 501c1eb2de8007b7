#pragma once
// What the Windows platform tests share: a settings key that exists only for one test, raw
// value bytes, and paths next to the test executable.
#include <gtest/gtest.h>

#include <cstring>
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

// Each test starts without the settings key and leaves none behind. It refuses to run where the
// key already exists: that is a real installation's setting, not one of ours.
class SettingsKeyTest : public ::testing::Test {
protected:
    static constexpr const wchar_t* kParents[] = {L"Software\\Kestrelmark\\Belegando", L"Software\\Kestrelmark"};

    void SetUp() override
    {
        ASSERT_FALSE(keyExists(platform::win::kSettingsKey))
            << "HKCU\\Software\\Kestrelmark\\Belegando\\Dateiablage exists already; "
               "the tests run only in a private WINEPREFIX";
        for (int i = 0; i < 2; ++i) parentExisted_[i] = keyExists(kParents[i]);
        owned_ = true;
    }

    void TearDown() override
    {
        if (!owned_) return;  // never delete a key this test did not create
        RegDeleteTreeW(HKEY_CURRENT_USER, platform::win::kSettingsKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, platform::win::kSettingsKey);
        for (int i = 0; i < 2; ++i)
            if (!parentExisted_[i]) RegDeleteKeyW(HKEY_CURRENT_USER, kParents[i]);
        EXPECT_FALSE(keyExists(platform::win::kSettingsKey));
    }

    static bool keyExists(const wchar_t* path)
    {
        platform::win::RegKey k;
        return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, k.receive()) == ERROR_SUCCESS;
    }

    static void createKey()
    {
        platform::win::RegKey k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, platform::win::kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, k.receive(), nullptr),
                  ERROR_SUCCESS);
    }

    // Writes exactly `data`: no terminating NUL is added for string types.
    static void setValue(const wchar_t* name, DWORD type, const Bytes& data)
    {
        platform::win::RegKey k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, platform::win::kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, k.receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k.get(), name, 0, type, data.empty() ? nullptr : data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    static bool readValue(const wchar_t* name, DWORD& type, Bytes& data)
    {
        platform::win::RegKey k;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, platform::win::kSettingsKey, 0, KEY_READ, k.receive()) != ERROR_SUCCESS)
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

inline std::string narrow(const std::wstring& text) { return platform::toUtf8(std::u16string(text.begin(), text.end())); }

// The folder of the running test executable, with a trailing backslash.
inline std::wstring executableFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace bgtest
