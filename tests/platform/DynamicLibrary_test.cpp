// Loading the client library on Windows: the names in their order, and the message when none
// loads. Stand-in libraries lie in folders beside the test executable, reached through PATH as an
// installed client would be: fakes\both\fbclient.dll, fakes\both\fbembed.dll, fakes\embed\fbembed.dll
#include <string>

#include "Platform/DynamicLibrary.h"
#include "WinTestSupport.h"

namespace {

using platform::DynamicLibrary;

std::string fakeName(const DynamicLibrary& lib)
{
    using NameFn = const char* (*)();
    auto fn = reinterpret_cast<NameFn>(lib.symbol("bgFakeClientName"));
    return fn ? fn() : "(no stand-in)";
}

std::wstring fakesFolder(const wchar_t* sub) { return bgtest::executableFolder() + L"fakes\\" + sub; }

// Puts `folder` in front of PATH for one test and restores the old PATH after it.
class PathPrefix {
public:
    explicit PathPrefix(const std::wstring& folder)
    {
        const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        if (n > 0) {
            old_.resize(n);
            old_.resize(GetEnvironmentVariableW(L"PATH", old_.data(), n));
            hadPath_ = true;
        }
        SetEnvironmentVariableW(L"PATH", (folder + L";" + old_).c_str());
    }
    ~PathPrefix() { SetEnvironmentVariableW(L"PATH", hadPath_ ? old_.c_str() : nullptr); }

private:
    std::wstring old_;
    bool hadPath_ = false;
};

TEST(ClientLibrary, NeitherLoadsAndTheMessageNamesBoth)
{
    ASSERT_EQ(platform::clientLibraryNames(), (std::vector<std::string>{"fbclient.dll", "fbembed.dll"}));
    std::string error;
    EXPECT_EQ(DynamicLibrary::openFirst(platform::clientLibraryNames(), error), nullptr)
        << "a Firebird client is installed here; this case needs a machine without one";
    EXPECT_EQ(error, "Die Firebird-Client-Bibliothek konnte nicht geladen werden "
                     "(versucht: \"fbclient.dll\", \"fbembed.dll\").");
}

TEST(ClientLibrary, FirstNameThatLoadsWins)
{
    const struct {
        const wchar_t* folder;
        std::string loaded;
    } cases[] = {
        {L"both", "fbclient.dll"},
        {L"embed", "fbembed.dll"},
    };
    for (const auto& c : cases) {
        PathPrefix path(fakesFolder(c.folder));
        std::string error;
        auto lib = DynamicLibrary::openFirst(platform::clientLibraryNames(), error);
        ASSERT_NE(lib, nullptr) << error;
        EXPECT_EQ(lib->name(), c.loaded);
        EXPECT_EQ(fakeName(*lib), c.loaded);
        EXPECT_EQ(lib->symbol("isc_attach_database"), nullptr);
    }
}

}  // namespace
