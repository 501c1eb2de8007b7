#pragma once
// The tool's settings: the database folder of the invoice application and the connection login.
// On Linux an INI file, on Windows the registry; both are read only.
#include <stdexcept>
#include <string>

#include "Secret.h"

namespace platform {

// Raised when a setting exists but must not be used; the message is German, for the user.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder that holds the database file, exactly as stored (nothing trimmed).
// Missing, unreadable or of the wrong kind: the empty text. Never throws.
std::u16string readDatabaseFolder();

struct Credentials {
    std::u16string user;      // "sysdba" when not set
    Secret<char16_t> password;  // empty when not set; never logged or shown
};

// Throws SettingsError when a password is stored where others could read it.
Credentials readCredentials();

// The character that ends a folder name on this platform.
char16_t folderSeparator();

// Where the settings are made, for German advice (UTF-8): of the database folder, and of the login.
// "in der Datei … in der Gruppe [Dateiablage] als „Datenbank“" and the like.
std::string folderSettingPlace();
std::string loginSettingPlace();
// Where the user reads how to restore the backup: the guide by its file name and section (German, UTF-8).
std::string restoreGuide();
// What to do when no password is set: where and how to set it, then start again (German, UTF-8).
std::string passwordAdvice();

}  // namespace platform
