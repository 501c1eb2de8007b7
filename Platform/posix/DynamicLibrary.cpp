#include "../DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "../Texts.h"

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
    error = text::noLibraryLoaded(tried);
    return nullptr;
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::string DynamicLibrary::path() const
{
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return name_;
    return map->l_name;
}

std::vector<std::string> clientLibraryNames() { return {"libfbclient.so.2", "libfbembed.so.2.5"}; }

// The client library turns a UTF-8 file name into the process's character set with a converter it
// makes once, at its first use; under a locale that is not UTF-8 (LANG=C, a service's environment)
// every name with an umlaut fails there. The character classes then follow UTF-8 too, which the
// rest of the program, UTF-8 inside, expects anyway.
void prepareForClientLibrary()
{
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.UTF-8"})
        if (std::setlocale(LC_CTYPE, name)) return;
}

}  // namespace platform
