#include "../DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::openFirst(const std::vector<std::string>& names, std::string& error)
{
    std::string tried;
    for (const auto& n : names) {
        if (void* h = dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL))
            return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h, n));
        tried += tried.empty() ? "\"" : ", \"";
        tried += n + "\"";
    }
    error = "Die Firebird-Client-Bibliothek konnte nicht geladen werden (versucht: " + tried + ").";
    return nullptr;
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<std::string> clientLibraryNames() { return {"libfbclient.so.2", "libfbembed.so.2.5"}; }

}  // namespace platform
