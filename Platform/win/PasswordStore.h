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

// Stores `password` encrypted as the value "Passwort" of the tool's own key (created when missing), replacing a
// value of any type there; the application's key is never written. Throws SettingsError on failure.
void storePassword(const std::u16string& password);

// One line from `input` (a Win32 handle) without its line end: from a console without echo, as typed;
// from a pipe or file as decodedLine reads it with `codePages`. Throws SettingsError when nothing can
// be read, it is too long, or its code page is not known.
Secret<char16_t> readPasswordLine(void* input, const std::vector<unsigned>& codePages = {});

// The first line of `input`, bytes from a pipe or file, without its line end: UTF-8 after a BOM or
// where it is multi-byte UTF-8 throughout, ASCII as it is, else decoded in `codePages`, which must
// all read it alike. Throws SettingsError where they do not, or there are none: a password decoded
// in the wrong code page would be stored wrong without a word.
Secret<char16_t> decodedLine(const std::string& input, const std::vector<unsigned>& codePages);

// The code pages a line piped or redirected into `input` may have been written in: for a pipe the
// console's input code page and `consoleOutputCodePage` (as it was before this program changed it;
// 0 when there is no console); for a file also the ANSI and the OEM code page.
std::vector<unsigned> inputCodePages(void* input, unsigned consoleOutputCodePage);

}  // namespace platform::win
