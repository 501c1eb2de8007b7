#include "../DynamicLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "../Utf.h"

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::openFirst(const std::vector<std::string>& names, std::string& error)
{
    // A missing library is reported in our message, not in a system error box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    std::string tried;
    std::unique_ptr<DynamicLibrary> found;
    for (const auto& n : names) {
        const std::u16string wide = fromUtf8(n);
        if (HMODULE h = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()))) {
            found.reset(new DynamicLibrary(reinterpret_cast<void*>(h), n));
            break;
        }
        tried += tried.empty() ? "\"" : ", \"";
        tried += n + "\"";
    }
    SetThreadErrorMode(previousMode, nullptr);
    if (!found) error = "Die Firebird-Client-Bibliothek konnte nicht geladen werden (versucht: " + tried + ").";
    return found;
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<std::string> clientLibraryNames() { return {"fbclient.dll", "fbembed.dll"}; }

// The Windows client takes UTF-8 file names as they are.
void prepareForClientLibrary() {}

}  // namespace platform
