#pragma once
// Loading a shared library by the first of several names, and looking up its symbols.
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DynamicLibrary {
public:
    // The first of `names` (file names or full paths) that loads; nullptr when none does, with
    // `error` saying in German what was tried and why nothing loaded.
    static std::unique_ptr<DynamicLibrary> openFirst(const std::vector<std::string>& names, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* symbol(const char* name) const;  // nullptr when missing
    const std::string& name() const { return name_; }
    // The file the system loaded (UTF-8), whichever name found it; the name where it cannot tell.
    std::string path() const;

private:
    DynamicLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    void* handle_;
    std::string name_;
};

// Where this platform looks for the Firebird client library, in order: on Windows the program's
// folder, the registered installation's folder, then the system's search; fbclient before fbembed.
std::vector<std::string> clientLibraryNames();

// Makes the process ready for the client library, before it is loaded: file names reach it as
// UTF-8 and must pass its conversion whatever the user's locale.
void prepareForClientLibrary();

}  // namespace platform
