#include "PasswordStore.h"

#include <cstring>
#include <iterator>
#include <string>

#include "../Settings.h"
#include "../Texts.h"
#include "../Utf.h"
#include "Registry.h"
// After Registry.h: it needs the types of windows.h.
#include <wincrypt.h>

namespace platform::win {
namespace {

// Not a secret: it keeps other programs' DPAPI data of the same user from passing as the password.
constexpr char kEntropy[] = "Kestrelmark Belegando Verbindung Passwort";
// A password is one short line; more than this is not one.
constexpr std::size_t kMaxInputBytes = 4096;

DATA_BLOB blobOf(const void* data, std::size_t size)
{
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(size);
    b.pbData = static_cast<BYTE*>(const_cast<void*>(data));
    return b;
}

// Releases what CryptProtectData/CryptUnprotectData handed out, wiped first.
struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob()
    {
        if (!blob.pbData) return;
        SecureZeroMemory(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
};

// Only the first line is the password; everything read is wiped.
Secret<char16_t> lineOf(std::u16string& text)
{
    const std::size_t begin = !text.empty() && text.front() == u'\uFEFF' ? 1 : 0;
    const auto end = text.find_first_of(u"\r\n", begin);
    Secret<char16_t> line(text.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin));
    wipe(text);
    return line;
}

Secret<char16_t> readConsoleLine(HANDLE input, DWORD mode)
{
    // No echo, so the password is not shown while it is typed.
    SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    wchar_t buf[256];
    // Room for all that is read, so that no growing leaves a copy behind in a freed buffer.
    std::u16string text;
    text.reserve(kMaxInputBytes + std::size(buf));
    bool ok = true;
    while (text.find_first_of(u"\r\n") == std::u16string::npos) {
        DWORD got = 0;
        if (!ReadConsoleW(input, buf, static_cast<DWORD>(std::size(buf)), &got, nullptr)) { ok = false; break; }
        if (got == 0) break;
        text.append(reinterpret_cast<const char16_t*>(buf), got);
        if (text.size() > kMaxInputBytes) { ok = false; break; }
    }
    wipeBytes(buf, sizeof buf);
    SetConsoleMode(input, mode);
    if (!ok) {
        wipe(text);
        throw SettingsError(text::kConsoleUnreadable);
    }
    return lineOf(text);
}

Secret<char16_t> readByteLine(HANDLE input)
{
    char buf[512];
    std::string bytes;
    bytes.reserve(kMaxInputBytes + sizeof buf);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, buf, sizeof buf, &got, nullptr)) {
            // The writer closing its end of a pipe is the end of the input.
            ok = GetLastError() == ERROR_BROKEN_PIPE;
            break;
        }
        if (got == 0) break;
        bytes.append(buf, got);
        if (bytes.size() > kMaxInputBytes) { ok = false; break; }
        if (bytes.find('\n') != std::string::npos) break;
    }
    wipeBytes(buf, sizeof buf);
    std::u16string text = ok ? fromUtf8(bytes) : std::u16string();
    wipe(bytes);
    if (!ok) throw SettingsError(text::kInputUnreadable);
    return lineOf(text);
}

}  // namespace

std::vector<unsigned char> protectPassword(const std::u16string& password)
{
    DATA_BLOB in = blobOf(password.data(), password.size() * sizeof(char16_t));
    DATA_BLOB entropy = blobOf(kEntropy, sizeof kEntropy - 1);
    LocalBlob out;
    if (!CryptProtectData(&in, text::kPasswordDescription, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
        throw SettingsError(text::notEncrypted(GetLastError()));
    return std::vector<unsigned char>(out.blob.pbData, out.blob.pbData + out.blob.cbData);
}

std::optional<Secret<char16_t>> unprotectPassword(const std::vector<unsigned char>& blob)
{
    if (blob.empty()) return std::nullopt;
    DATA_BLOB in = blobOf(blob.data(), blob.size());
    DATA_BLOB entropy = blobOf(kEntropy, sizeof kEntropy - 1);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    // protectPassword stores whole UTF-16 units; anything else was not stored by it.
    if (out.blob.cbData % sizeof(char16_t) != 0) return std::nullopt;
    std::u16string password(out.blob.cbData / sizeof(char16_t), u'\0');
    if (!password.empty()) std::memcpy(password.data(), out.blob.pbData, out.blob.cbData);
    return Secret<char16_t>(std::move(password));
}

void storePassword(const std::u16string& password)
{
    std::vector<unsigned char> blob = protectPassword(password);
    RegKey key;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                 nullptr, key.receive(), nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.get(), kPasswordValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    if (rc != ERROR_SUCCESS)
        throw SettingsError(text::notStored(static_cast<DWORD>(rc)));
}

Secret<char16_t> readPasswordLine(void* input)
{
    const HANDLE h = static_cast<HANDLE>(input);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) throw SettingsError(text::kNoInput);
    DWORD mode = 0;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) return readConsoleLine(h, mode);
    return readByteLine(h);
}

}  // namespace platform::win
