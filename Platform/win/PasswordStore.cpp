#include "PasswordStore.h"

#include <algorithm>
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

// `bytes` as UTF-16 in code page `codePage`; false when they are not text of it.
bool decoded(UINT codePage, const std::string& bytes, std::u16string& text)
{
    wipe(text);
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    text.assign(static_cast<std::size_t>(n), u'\0');
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                               reinterpret_cast<wchar_t*>(text.data()), n) == n;
}

// Multi-byte UTF-8 that decodes without error; text in a single-byte code page hardly ever is.
bool isUtf8WithNonAscii(const std::string& bytes)
{
    std::u16string text;
    const bool ok = decoded(CP_UTF8, bytes, text) && text.size() < bytes.size();
    wipe(text);
    return ok;
}

Secret<char16_t> readByteLine(HANDLE input, const std::vector<unsigned>& codePages)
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
    if (!ok) {
        wipe(bytes);
        throw SettingsError(text::kInputUnreadable);
    }
    Secret<char16_t> line = decodedLine(bytes, codePages);
    wipe(bytes);
    return line;
}

}  // namespace

Secret<char16_t> decodedLine(const std::string& input, const std::vector<unsigned>& codePages)
{
    // Only the first line is looked at: what follows it cannot make it unknown.
    const bool bom = input.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::size_t begin = bom ? 3 : 0;
    const std::size_t end = std::min(input.find_first_of("\r\n", begin), input.size());
    struct Wiped {
        std::string bytes;
        std::u16string text, other;
        ~Wiped()
        {
            wipe(bytes);
            wipe(text);
            wipe(other);
        }
    } w;
    w.bytes.assign(input, begin, end - begin);
    const bool ascii =
        std::all_of(w.bytes.begin(), w.bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (bom || (!ascii && isUtf8WithNonAscii(w.bytes))) {
        if (!decoded(CP_UTF8, w.bytes, w.text)) throw SettingsError(text::kInputNotUtf8);
    } else if (ascii) {
        w.text.assign(w.bytes.begin(), w.bytes.end());
    } else {
        // Known only where every code page the line may have been written in reads it alike.
        bool known = !codePages.empty();
        for (std::size_t i = 0; known && i < codePages.size(); ++i) {
            std::u16string& into = i == 0 ? w.text : w.other;
            known = decoded(codePages[i], w.bytes, into) && (i == 0 || into == w.text);
        }
        if (!known) throw SettingsError(text::kInputCodePageUnknown);
    }
    return Secret<char16_t>(std::u16string(w.text));
}

std::vector<unsigned> inputCodePages(void* input, unsigned consoleOutputCodePage)
{
    std::vector<unsigned> pages;
    const auto add = [&pages](unsigned cp) {
        if (cp && std::find(pages.begin(), pages.end(), cp) == pages.end()) pages.push_back(cp);
    };
    const unsigned console = GetConsoleCP();
    if (GetFileType(static_cast<HANDLE>(input)) == FILE_TYPE_PIPE && (console || consoleOutputCodePage)) {
        // cmd writes what it echoes, and reads a batch file, in the console's code page; input and
        // output code page are the same unless a program changed one of them.
        add(console);
        add(consoleOutputCodePage);
    } else {
        // A file may come from any editor or from cmd.
        add(GetACP());
        add(GetOEMCP());
        add(console);
        add(consoleOutputCodePage);
    }
    return pages;
}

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
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kToolKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                 nullptr, key.receive(), nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.get(), kPasswordValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    if (rc != ERROR_SUCCESS)
        throw SettingsError(text::notStored(static_cast<DWORD>(rc)));
}

Secret<char16_t> readPasswordLine(void* input, const std::vector<unsigned>& codePages)
{
    const HANDLE h = static_cast<HANDLE>(input);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) throw SettingsError(text::kNoInput);
    DWORD mode = 0;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) return readConsoleLine(h, mode);
    return readByteLine(h, codePages);
}

}  // namespace platform::win
