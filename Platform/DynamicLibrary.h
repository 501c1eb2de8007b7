#pragma once
// Loading a shared library by the first of several names, and looking up its symbols.
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DynamicLibrary {
public:
    // The first of `names` that loads; nullptr when none does, with `error` naming every name tried.
    static std::unique_ptr<DynamicLibrary> openFirst(const std::vector<std::string>& names, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* symbol(const char* name) const;  // nullptr when missing
    const std::string& name() const { return name_; }

private:
    DynamicLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    void* handle_;
    std::string name_;
};

// The Firebird client library names of this platform, in the order they are tried.
std::vector<std::string> clientLibraryNames();

// Makes the process ready for the client library, before it is loaded: file names reach it as
// UTF-8 and must pass its conversion whatever the user's locale.
void prepareForClientLibrary();

}  // namespace platform
