#pragma once
// Where the tool's settings live in the registry of the user who runs it, and a key handle
// that is closed on every path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform::win {

inline constexpr wchar_t kSettingsKey[] = L"Software\\Kestrelmark\\Belegando\\Dateiablage";
inline constexpr wchar_t kFolderValue[] = L"Datenbank";
inline constexpr wchar_t kUserValue[] = L"Benutzer";
inline constexpr wchar_t kPasswordValue[] = L"Passwort";

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { reset(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }
    // For the Reg*Ex calls that hand out a key; closes the one held before.
    HKEY* receive()
    {
        reset();
        return &key_;
    }
    void reset()
    {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace platform::win
