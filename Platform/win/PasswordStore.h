#pragma once
// The connection password on Windows: a REG_BINARY value that only the user who stored it can
// decrypt (DPAPI, bound to that user's logon), so it never sits in the registry as plain text.
#include <optional>
#include <string>
#include <vector>

#include "../Secret.h"

namespace platform::win {

// Encrypts `password` for the current user. Throws SettingsError when the system refuses.
std::vector<unsigned char> protectPassword(const std::u16string& password);

// The password in `blob`; nullopt when it is not a password this user stored with protectPassword.
std::optional<Secret<char16_t>> unprotectPassword(const std::vector<unsigned char>& blob);

// Stores `password` encrypted as the value "Passwort" of the settings key (created when missing), replacing a value
// of any type there. Throws SettingsError on failure.
void storePassword(const std::u16string& password);

// One line from `input` (a Win32 handle) without its line end: from a console without echo,
// from a pipe or file as UTF-8. Throws SettingsError when nothing can be read or it is too long.
Secret<char16_t> readPasswordLine(void* input);

}  // namespace platform::win
