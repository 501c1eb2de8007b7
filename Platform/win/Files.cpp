#include "../Files.h"

#include <windows.h>

#include <vector>

#include "../Utf.h"

namespace platform {

bool flushToDisk(const std::string& utf8Path)
{
    // FlushFileBuffers needs a handle with write access; the file stays open to its writer.
    const std::u16string wide = fromUtf8(utf8Path);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

FolderRoom folderRoom(const std::string& utf8Path, long /*serverProcess*/)
{
    FolderRoom room;
    std::u16string wide = fromUtf8(utf8Path);
    const auto* path = reinterpret_cast<const wchar_t*>(wide.c_str());
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return room;
    room.exists = true;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) return room;
    room.freeBytes = available.QuadPart;
    // The service's account cannot be asked for its rights from here: a file this process may create
    // stands for one the server may create, and a refusal for lack of rights (the service usually
    // runs as an account with more) does not count; a write-protected drive or share does.
    std::u16string probe = wide;
    if (!probe.empty() && probe.back() != u'\\' && probe.back() != u'/') probe += u'\\';
    probe += u"zeichensatz-korrektur-probe.tmp";
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(probe.c_str()), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        room.writable = true;
    } else {
        const DWORD error = GetLastError();
        room.writable = error == ERROR_ACCESS_DENIED || error == ERROR_FILE_EXISTS;
    }
    return room;
}

std::string fileIdentity(const std::string& utf8Path)
{
    // Asking for the attributes alone meets no sharing rule: the server may hold the file open as it likes.
    const std::u16string wide = fromUtf8(utf8Path);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "\\server\share\..." (or with forward slashes), and its long form "\\?\UNC\server\share\...";
// not a local path in long form ("\\?\C:\...") nor a device ("\\.\...").
bool isUncPath(const std::u16string& p)
{
    if (p.size() < 3 || !isSeparator(p[0]) || !isSeparator(p[1])) return false;
    if (p[2] != u'?' && p[2] != u'.') return !isSeparator(p[2]);
    if (p.size() < 8 || !isSeparator(p[3]) || !isSeparator(p[7])) return false;
    std::u16string unc = p.substr(4, 3);
    for (char16_t& c : unc)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return unc == u"UNC";
}

}  // namespace

FolderPlace folderPlace(const std::string& utf8Path)
{
    const std::u16string wide = fromUtf8(utf8Path);
    // Told by the name alone: a look at the share would reach out to the other computer.
    if (isUncPath(wide)) return FolderPlace::Elsewhere;
    const auto* path = reinterpret_cast<const wchar_t*>(wide.c_str());
    // A folder named from the current drive or folder ("\Daten", "Daten") lies where that one is.
    std::u16string full = wide;
    if (const DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr); n > 0) {
        std::vector<wchar_t> buffer(n + 1);
        const DWORD got = GetFullPathNameW(path, n + 1, buffer.data(), nullptr);
        if (got > 0 && got <= n) full.assign(reinterpret_cast<const char16_t*>(buffer.data()), got);
    }
    if (isUncPath(full)) return FolderPlace::Elsewhere;
    // A mapped drive is elsewhere whether or not its share answers now; also in the long form "\\?\N:\...".
    const std::size_t letter = full.rfind(u"\\\\?\\", 0) == 0 ? 4 : 0;
    if (full.size() >= letter + 2 && full[letter + 1] == u':') {
        const std::u16string root = full.substr(letter, 2) + u"\\";
        if (GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.c_str())) == DRIVE_REMOTE)
            return FolderPlace::Elsewhere;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderPlace::Unseen;
    return FolderPlace::Here;
}

std::string protocolFolder()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    std::u16string folder(reinterpret_cast<const char16_t*>(buffer.data()), n);
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    if (folder.empty()) return {};
    return toUtf8(folder) + "\\Zeichensatz-Reparatur";
}

}  // namespace platform
