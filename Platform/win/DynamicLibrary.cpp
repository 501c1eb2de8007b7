// The Firebird client library on Windows: looked for beside the program, then in the folder of
// the Firebird installation the machine registers, then where Windows itself looks for DLLs.
// A library that is there but does not load is named with the system's reason; one of the other
// width names the form of this program that can load it.
#include "../DynamicLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "../Texts.h"
#include "../Utf.h"

namespace platform {
namespace {

constexpr wchar_t kInstancesKey[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr wchar_t kDefaultInstance[] = L"DefaultInstance";
constexpr const wchar_t* kLibraryNames[] = {L"fbclient.dll", L"fbembed.dll"};

// This program's width and its twin of the other width, as the package names them.
#ifdef _WIN64
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_I386;
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr REGSAM kOwnView = KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring wide(const std::string& utf8)
{
    const std::u16string t = fromUtf8(utf8);
    return std::wstring(t.begin(), t.end());
}

std::string utf8(const std::wstring& text) { return toUtf8(std::u16string(text.begin(), text.end())); }

std::wstring withSeparator(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

bool isPath(const std::wstring& name) { return name.find_first_of(L"\\/") != std::wstring::npos; }

std::wstring programFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n < path.size() ? n : 0);
    return folderOf(path);
}

// The DefaultInstance folder in one view of the registry, with a trailing backslash; empty when
// none is registered there.
std::wstring registeredFolder(REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstancesKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
    std::wstring value;
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueExW(key, kDefaultInstance, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
        value.resize(size / sizeof(wchar_t) + 1);
        DWORD got = size;
        if (RegQueryValueExW(key, kDefaultInstance, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) ==
            ERROR_SUCCESS)
            value.resize(std::min<std::size_t>(got / sizeof(wchar_t), value.size()));
        else
            value.clear();
    }
    RegCloseKey(key);
    value.erase(std::find(value.begin(), value.end(), L'\0'), value.end());
    if (type == REG_EXPAND_SZ && !value.empty()) {
        std::wstring expanded(32768, L'\0');
        const DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (n > 0 && n <= expanded.size()) value.assign(expanded.c_str());
    }
    return withSeparator(value);
}

// Where an installation keeps its client: Firebird 3 and later in its folder, older ones in bin\.
std::vector<std::wstring> installationFolders(const std::wstring& folder)
{
    if (folder.empty()) return {};
    return {folder, folder + L"bin\\"};
}

bool fileExists(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The machine a PE file is built for (its header's Machine field); 0 when it is none.
WORD machineOf(const std::wstring& path)
{
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4096] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    if (!read || got < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    const DWORD pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | static_cast<DWORD>(head[0x3F]) << 24;
    if (pe > got - 6 || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return 0;
    return static_cast<WORD>(head[pe + 4] | head[pe + 5] << 8);
}

// The system's own words for `code`, in the system's language, with the file for "%1".
std::string systemText(DWORD code, const std::wstring& file)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring words = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!words.empty() && (iswspace(words.back()) || words.back() == L'.')) words.pop_back();
    for (std::size_t at; (at = words.find(L"%1")) != std::wstring::npos;) words.replace(at, 2, file);
    return text::systemWords(utf8(words), code);
}

struct Failure {
    std::wstring file;
    DWORD code;
    WORD machine;
};

// Where the search went, as the user reads it: the program's folder, the installation's folder,
// any other folder, and the system's own search.
std::string searchedPlaces(const std::vector<std::string>& names)
{
    const std::wstring program = programFolder(), installed = registeredFolder(kOwnView);
    std::vector<std::wstring> installFolders, otherFolders;
    bool inProgramFolder = false, bySystem = false;
    for (const auto& n : names) {
        const std::wstring name = wide(n);
        if (!isPath(name)) {
            bySystem = true;
            continue;
        }
        const std::wstring folder = folderOf(name);
        auto& group = !installed.empty() && folder.rfind(installed, 0) == 0 ? installFolders : otherFolders;
        if (folder == program)
            inProgramFolder = true;
        else if (std::find(group.begin(), group.end(), folder) == group.end())
            group.push_back(folder);
    }
    std::vector<std::string> places;
    if (inProgramFolder) places.push_back(text::inProgramFolder(utf8(program)));
    if (!installFolders.empty()) {
        std::vector<std::string> folders;
        for (const auto& f : installFolders) folders.push_back(utf8(f));
        places.push_back(text::inInstallationFolders(folders));
    }
    for (const auto& f : otherFolders) places.push_back(text::inFolder(utf8(f)));
    if (bySystem) places.push_back(text::kBySystem);
    return text::searched(places, installed.empty());
}

// A client library of the other width that an installation registered in the other view of the
// registry holds; empty when there is none.
std::wstring otherWidthInstallation()
{
    for (const auto& folder : installationFolders(registeredFolder(kOtherView))) {
        const std::wstring file = folder + kLibraryNames[0];
        if (fileExists(file) && machineOf(file) == kOtherMachine) return file;
    }
    return {};
}

std::string notFoundMessage(const std::vector<std::string>& names)
{
    const std::string notFound = text::libraryNotFound(searchedPlaces(names));
    if (const std::wstring other = otherWidthInstallation(); !other.empty())
        return notFound + text::otherWidthInstalled(utf8(other));
    return notFound + text::kPlaceTheLibrary;
}

std::string failureMessage(const std::vector<Failure>& failures)
{
    std::string message;
    bool otherWidth = false, dependencyMissing = false;
    for (const Failure& f : failures) {
        if (!message.empty()) message += " ";
        const std::string reason = text::windowsSays(systemText(f.code, f.file));
        if (f.machine == kOtherMachine) {
            otherWidth = true;
            message += text::otherWidthLibrary(utf8(f.file), reason);
            continue;
        }
        message += text::libraryNotLoaded(utf8(f.file), reason);
        if (f.code == ERROR_MOD_NOT_FOUND) dependencyMissing = true;
    }
    if (otherWidth) return message + "\n\n" + text::useTheOtherProgram();
    if (dependencyMissing) message += text::kDependencyMissing;
    return message + text::kPlaceWithItsDlls;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::openFirst(const std::vector<std::string>& names, std::string& error)
{
    // A missing library is reported in our message, not in a system error box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    std::vector<Failure> failures;
    std::unique_ptr<DynamicLibrary> found;
    for (const auto& n : names) {
        const std::wstring name = wide(n);
        const bool path = isPath(name);
        if (path && !fileExists(name)) continue;
        // A full path is loaded with its own folder first in the search, so that the DLLs the
        // library needs are found beside it, as in its installation.
        const HMODULE h = path ? LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                               : LoadLibraryW(name.c_str());
        if (h) {
            found.reset(new DynamicLibrary(reinterpret_cast<void*>(h), n));
            break;
        }
        const DWORD code = GetLastError();
        std::wstring file = name;
        if (!path) {
            // The system found nothing by this name; else name the file it found.
            if (code == ERROR_MOD_NOT_FOUND) continue;
            std::wstring at(32768, L'\0');
            const DWORD len =
                SearchPathW(nullptr, name.c_str(), nullptr, static_cast<DWORD>(at.size()), at.data(), nullptr);
            if (len > 0 && len < at.size()) file.assign(at.c_str());
        }
        const auto sameFile = [&](const Failure& f) {
            return CompareStringOrdinal(f.file.c_str(), -1, file.c_str(), -1, TRUE) == CSTR_EQUAL;
        };
        const bool seen = std::any_of(failures.begin(), failures.end(), sameFile);
        if (!seen) failures.push_back({file, code, code == ERROR_BAD_EXE_FORMAT ? machineOf(file) : WORD{0}});
    }
    SetThreadErrorMode(previousMode, nullptr);
    if (!found) error = failures.empty() ? notFoundMessage(names) : failureMessage(failures);
    return found;
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::string DynamicLibrary::path() const
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(handle_), buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size()) return name_;
    return toUtf8(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n));
}

void* DynamicLibrary::symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<std::string> clientLibraryNames()
{
    std::vector<std::string> names;
    const std::wstring program = programFolder();
    if (!program.empty())
        for (const wchar_t* n : kLibraryNames) names.push_back(utf8(program + n));
    const std::vector<std::wstring> installed = installationFolders(registeredFolder(kOwnView));
    for (const wchar_t* n : kLibraryNames)
        for (const auto& folder : installed) names.push_back(utf8(folder + n));
    for (const wchar_t* n : kLibraryNames) names.push_back(utf8(n));
    return names;
}

// The Windows client takes UTF-8 file names as they are.
void prepareForClientLibrary() {}

}  // namespace platform
