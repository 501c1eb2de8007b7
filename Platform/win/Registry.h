#pragma once
// Where the settings live in the registry of the user who runs the tool (SettingsPlaces.h), and a
// key handle that is closed on every path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "../SettingsPlaces.h"

namespace platform::win {

namespace names {
inline constexpr auto kApplicationKey = places::wide(places::kApplicationKey);
inline constexpr auto kToolKey = places::wide(places::kToolKey);
inline constexpr auto kFolderValue = places::wide(places::kFolderValue);
inline constexpr auto kUserValue = places::wide(places::kUserValue);
inline constexpr auto kPasswordValue = places::wide(places::kPasswordValue);
}  // namespace names

// The invoice application's key: the database folder, read only.
inline constexpr const wchar_t* kApplicationKey = names::kApplicationKey.text;
// The tool's own key: the login, written only by store-password.exe.
inline constexpr const wchar_t* kToolKey = names::kToolKey.text;
inline constexpr const wchar_t* kFolderValue = names::kFolderValue.text;
inline constexpr const wchar_t* kUserValue = names::kUserValue.text;
inline constexpr const wchar_t* kPasswordValue = names::kPasswordValue.text;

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
