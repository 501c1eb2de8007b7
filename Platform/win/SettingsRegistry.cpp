// Settings on Windows, in the registry of the user who runs the tool. The application's key, read only:
//   HKEY_CURRENT_USER\Software\Kestrelmark\Belegando\Dateiablage
//     Datenbank  REG_SZ, REG_EXPAND_SZ (not expanded) or REG_BINARY (UTF-16 bytes): the folder
// The tool's own key, which store-password.exe writes:
//   HKEY_CURRENT_USER\Software\Kestrelmark\Zeichensatz-Reparatur
//     Benutzer   text as above, "sysdba" when missing or empty
//     Passwort   REG_BINARY, encrypted for the user with DPAPI (see PasswordStore.h)
#include "../Settings.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "../Texts.h"
#include "PasswordStore.h"
#include "Registry.h"

namespace platform {
namespace {

using win::RegKey;

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The key is opened for reading only and in the view the process has by default.
// Without a key on failure, whatever the system left in the handle.
LSTATUS openKey(const wchar_t* path, RegKey& key)
{
    HKEY* slot = key.receive();
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, slot);
    if (status != ERROR_SUCCESS) *slot = nullptr;
    return status;
}

// The value's type and exactly the bytes it holds; `status` tells why there is none.
std::optional<RawValue> queryValue(HKEY key, const wchar_t* name, LSTATUS& status)
{
    // The value may grow between asking for its size and reading it; then ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RawValue v;
        DWORD size = 0;
        status = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
        if (status != ERROR_SUCCESS) return std::nullopt;
        v.data.resize(size);
        DWORD got = size;
        status = RegQueryValueExW(key, name, nullptr, &v.type, v.data.empty() ? nullptr : v.data.data(), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        // Only the bytes the value holds count, never what the buffer had beyond them.
        v.data.resize(std::min<DWORD>(got, size));
        return v;
    }
    return std::nullopt;
}

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The data as UTF-16: whole units only (an odd last byte is no unit), and the final unit
// dropped when it is the terminating NUL. Nothing else is trimmed, references stay unexpanded.
std::u16string asUtf16(const std::vector<BYTE>& data)
{
    std::u16string text(data.size() / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// A text setting as REG_SZ, REG_EXPAND_SZ or REG_BINARY; every other type counts as missing.
std::u16string readText(HKEY key, const wchar_t* name)
{
    LSTATUS status = ERROR_SUCCESS;
    const auto v = queryValue(key, name, status);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ && v->type != REG_BINARY)) return {};
    return asUtf16(v->data);
}


// Whether the application's key holds a password this tool encrypted: the previous version kept
// the login there. Anything else of that name is the application's and none of the tool's business.
bool applicationKeyHoldsOurPassword()
{
    RegKey key;
    if (openKey(win::kApplicationKey, key) != ERROR_SUCCESS) return false;
    LSTATUS status = ERROR_SUCCESS;
    auto v = queryValue(key.get(), win::kPasswordValue, status);
    if (!v || v->type != REG_BINARY) return false;
    const bool ours = win::unprotectPassword(v->data).has_value();
    wipe(v->data);
    return ours;
}

// `key` may be null: the tool's key is missing.
Secret<char16_t> readPassword(HKEY key)
{
    LSTATUS status = key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    auto v = key ? queryValue(key, win::kPasswordValue, status) : std::nullopt;
    if (!v) {
        if (status != ERROR_FILE_NOT_FOUND) throw SettingsError(text::passwordUnreadable(status));
        // Never taken from there: the user is told where it belongs now.
        if (applicationKeyHoldsOurPassword()) throw SettingsError(text::loginLeftInApplicationKey());
        return {};
    }
    if (isText(v->type)) {
        wipe(v->data);
        throw SettingsError(text::passwordInPlainText());
    }
    std::optional<Secret<char16_t>> password;
    if (v->type == REG_BINARY) password = win::unprotectPassword(v->data);
    wipe(v->data);
    if (!password)
        throw SettingsError(text::passwordNotDecryptable());
    return std::move(*password);
}

}  // namespace

std::u16string readDatabaseFolder()
{
    try {
        RegKey key;
        if (openKey(win::kApplicationKey, key) != ERROR_SUCCESS) return {};
        return readText(key.get(), win::kFolderValue);
    } catch (...) {
        return {};
    }
}

Credentials readCredentials()
{
    Credentials c{u"sysdba", {}};
    RegKey key;
    if (openKey(win::kToolKey, key) == ERROR_SUCCESS) {
        if (auto user = readText(key.get(), win::kUserValue); !user.empty()) c.user = std::move(user);
    }
    c.password = readPassword(key.get());
    return c;
}

char16_t folderSeparator() { return u'\\'; }

std::string folderSettingPlace() { return text::registryFolderPlace(); }

std::string loginSettingPlace() { return text::registryLoginPlace(); }

std::string restoreGuide() { return text::kRegistryRestoreGuide; }

std::string passwordAdvice() { return text::registryPasswordAdvice(); }

}  // namespace platform
