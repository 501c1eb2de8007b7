// Loading the client library on Windows: where it is looked for and in which order, and the
// message when none loads. Stand-in libraries lie in folders beside the test executable:
//   fakes\both\fbclient.dll, fakes\both\fbembed.dll, fakes\embed\fbembed.dll   reached through PATH
//   fakes\installed\fbclient.dll                    needs bgfakedep.dll, which lies only beside it
//   fakes\installed25\bin\fbclient.dll              the same, in the bin\ folder of an older installation
// A case that needs one beside the program copies it next to the test executable for its duration.
#include <filesystem>
#include <string>

#include "Platform/DynamicLibrary.h"
#include "WinTestSupport.h"

namespace {

using platform::DynamicLibrary;
using bgtest::narrow;
using bgtest::systemWords;
using bgtest::writeImage;

constexpr wchar_t kInstancesKey[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

#ifdef _WIN64
constexpr REGSAM kOwnView = KEY_WOW64_64KEY, kOtherView = KEY_WOW64_32KEY;
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_I386;
const std::string kOwnWidth = "64-Bit", kOtherWidth = "32-Bit", kOtherProgram = "zeichensatz-reparatur-32bit.exe";
#else
constexpr REGSAM kOwnView = KEY_WOW64_32KEY, kOtherView = KEY_WOW64_64KEY;
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_AMD64;
const std::string kOwnWidth = "32-Bit", kOtherWidth = "64-Bit", kOtherProgram = "zeichensatz-reparatur.exe";
#endif

std::string fakeName(const DynamicLibrary& lib)
{
    using NameFn = const char* (*)();
    auto fn = reinterpret_cast<NameFn>(lib.symbol("bgFakeClientName"));
    return fn ? fn() : "(no stand-in)";
}

std::wstring fakesFolder(const wchar_t* sub) { return bgtest::executableFolder() + L"fakes\\" + sub + L"\\"; }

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

// A file put at `to` for one test, removed after it.
class PlacedFile {
public:
    PlacedFile(const std::wstring& from, std::wstring to) : to_(std::move(to))
    {
        ok_ = CopyFileW(from.c_str(), to_.c_str(), TRUE) != FALSE;
    }
    ~PlacedFile()
    {
        if (ok_) DeleteFileW(to_.c_str());
    }
    bool ok() const { return ok_; }
    const std::wstring& path() const { return to_; }

private:
    std::wstring to_;
    bool ok_ = false;
};

// A temporary folder of its own, removed with what it holds.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* name)
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        std::filesystem::create_directories(std::filesystem::path(path_));
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path_), ec);
    }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// The Firebird installation the machine registers, for one test, in one view of the registry.
// Refuses where one is registered already: that is a real installation, not ours.
class RegisteredInstance {
public:
    RegisteredInstance(REGSAM view, const std::wstring& folder) : view_(view)
    {
        for (std::size_t i = 0; i < std::size(kKeys); ++i) existed_[i] = exists(kKeys[i]);
        if (existed_[0]) return;
        platform::win::RegKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstancesKey, 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                            key.receive(), nullptr) != ERROR_SUCCESS)
            return;
        ok_ = RegSetValueExW(key.get(), L"DefaultInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~RegisteredInstance()
    {
        if (existed_[0]) return;
        for (std::size_t i = 0; i < std::size(kKeys); ++i)
            if (!existed_[i]) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKeys[i], view_, 0);
    }
    bool ok() const { return ok_; }

private:
    static constexpr const wchar_t* kKeys[] = {kInstancesKey, L"SOFTWARE\\Firebird Project\\Firebird Server",
                                               L"SOFTWARE\\Firebird Project"};
    bool exists(const wchar_t* path) const
    {
        platform::win::RegKey k;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view_, k.receive()) == ERROR_SUCCESS;
    }
    REGSAM view_;
    bool existed_[3] = {true, true, true};
    bool ok_ = false;
};

const std::string kSystemSearch = "in den Ordnern, in denen Windows nach DLLs sucht (Systemordner und PATH)";
const std::string kNoneRegistered =
    "; für " + kOwnWidth + "-Programme ist in der Registrierung keine Firebird-Installation eingetragen.";
const std::string kPlaceIt =
    "\n\nBitte legen Sie fbclient.dll aus dem Ordner der Firebird-Installation (mit den DLLs, die dort daneben liegen) "
    "in den Ordner des Programms, oder installieren Sie den Firebird-Client, und starten Sie die Korrektur erneut.";
const std::string kUseTheOther = "Bitte starten Sie stattdessen " + kOtherProgram +
                                 " aus demselben Paket: Es ist die " + kOtherWidth +
                                 "-Form dieses Programms und kann diese Bibliothek laden.";
const std::string kNotFoundSearched =
    "Die Firebird-Client-Bibliothek (fbclient.dll oder fbembed.dll) wurde nicht gefunden. Gesucht wurde ";

std::string programFolder() { return narrow(bgtest::executableFolder()); }

// The list in its order: beside the program, in the registered installation (its folder, then
// bin\, for each name), then by name through the system's search.
TEST(ClientLibrary, LooksBesideTheProgramThenInTheRegisteredInstallationThenBySystemSearch)
{
    const std::string program = programFolder();
    EXPECT_EQ(platform::clientLibraryNames(),
              (std::vector<std::string>{program + "fbclient.dll", program + "fbembed.dll", "fbclient.dll",
                                        "fbembed.dll"}));
    const std::wstring installed = fakesFolder(L"installed");
    // As installers write it, without "\".
    RegisteredInstance instance(kOwnView, installed.substr(0, installed.size() - 1));
    ASSERT_TRUE(instance.ok()) << "a Firebird installation is registered here; this case needs a private WINEPREFIX";
    const std::string i = narrow(installed);
    EXPECT_EQ(platform::clientLibraryNames(),
              (std::vector<std::string>{program + "fbclient.dll", program + "fbembed.dll", i + "fbclient.dll",
                                        i + "bin\\fbclient.dll", i + "fbembed.dll", i + "bin\\fbembed.dll",
                                        "fbclient.dll", "fbembed.dll"}));
}

TEST(ClientLibrary, NoneFoundSaysWhereItLookedAndWhatToDo)
{
    std::string error;
    EXPECT_EQ(DynamicLibrary::openFirst(platform::clientLibraryNames(), error), nullptr)
        << "a Firebird client is installed here; this case needs a machine without one";
    EXPECT_EQ(error, kNotFoundSearched + "im Ordner des Programms (" + programFolder() + ") und " + kSystemSearch +
                         kNoneRegistered + kPlaceIt);

    // With an installation registered that holds none.
    TempFolder empty(L"bg-no-client");
    RegisteredInstance instance(kOwnView, empty.path());
    ASSERT_TRUE(instance.ok());
    EXPECT_EQ(DynamicLibrary::openFirst(platform::clientLibraryNames(), error), nullptr);
    EXPECT_EQ(error, kNotFoundSearched + "im Ordner des Programms (" + programFolder() +
                         "), im Ordner der Firebird-Installation, die in der Registrierung eingetragen ist (" +
                         narrow(empty.path()) + " und " + narrow(empty.path()) + "bin\\) und " + kSystemSearch + "." +
                         kPlaceIt);
}

// The first place that has one wins, and within a place fbclient.dll before fbembed.dll. The
// installation's client needs a DLL that lies only beside it: loaded by its full path, it finds it.
TEST(ClientLibrary, FirstPlaceThatHasOneWins)
{
    const std::wstring exe = bgtest::executableFolder();
    struct Case {
        const char* name;
        bool besideProgram;          // fbclient.dll and fbembed.dll beside the program
        const wchar_t* installation; // the registered folder (under fakes\), or none
        const wchar_t* path;         // a folder in front of PATH (under fakes\), or none
        std::wstring loaded;         // the full path, or the name the system's search loaded
        std::string fake;
    };
    const std::vector<Case> cases = {
        {"beside the program before all", true, L"installed", L"both", exe + L"fbclient.dll", "fbclient.dll"},
        {"installation before PATH", false, L"installed", L"both", fakesFolder(L"installed") + L"fbclient.dll",
         "installed-fbclient.dll"},
        {"an older installation's bin folder", false, L"installed25", L"both",
         fakesFolder(L"installed25") + L"bin\\fbclient.dll", "installed-fbclient.dll"},
        {"PATH last", false, nullptr, L"both", L"fbclient.dll", "fbclient.dll"},
        {"fbembed.dll where no fbclient.dll is", false, nullptr, L"embed", L"fbembed.dll", "fbembed.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<PlacedFile>> placed;
        if (c.besideProgram)
            for (const wchar_t* n : {L"fbclient.dll", L"fbembed.dll"}) {
                placed.push_back(std::make_unique<PlacedFile>(fakesFolder(L"both") + n, exe + n));
                ASSERT_TRUE(placed.back()->ok());
            }
        std::unique_ptr<RegisteredInstance> instance;
        if (c.installation) {
            instance = std::make_unique<RegisteredInstance>(kOwnView, fakesFolder(c.installation));
            ASSERT_TRUE(instance->ok());
        }
        std::unique_ptr<PathPrefix> path;
        if (c.path) path = std::make_unique<PathPrefix>(fakesFolder(c.path));
        std::string error;
        auto lib = DynamicLibrary::openFirst(platform::clientLibraryNames(), error);
        ASSERT_NE(lib, nullptr) << error;
        EXPECT_EQ(lib->name(), narrow(c.loaded));
        EXPECT_EQ(fakeName(*lib), c.fake);
        EXPECT_EQ(lib->symbol("isc_attach_database"), nullptr);
    }
}

// A library of the other width: the message says so and names the program that can load it; a
// working one further on is still found.
TEST(ClientLibrary, OtherWidthNamesTheOtherProgram)
{
    TempFolder made(L"bg-other-width");
    writeImage(made.path() + L"fbclient.dll", kOtherMachine);
    const std::wstring beside = bgtest::executableFolder() + L"fbclient.dll";
    {
        PlacedFile placed(made.path() + L"fbclient.dll", beside);
        ASSERT_TRUE(placed.ok());
        std::string error;
        EXPECT_EQ(DynamicLibrary::openFirst(platform::clientLibraryNames(), error), nullptr);
        EXPECT_EQ(error, "Die Firebird-Client-Bibliothek " + narrow(beside) + " ist eine " + kOtherWidth +
                             "-Bibliothek und lässt sich in dieses " + kOwnWidth + "-Programm nicht laden (Windows "
                             "meldet: " + systemWords(ERROR_BAD_EXE_FORMAT, beside) + ").\n\n" + kUseTheOther);

        RegisteredInstance instance(kOwnView, fakesFolder(L"installed"));
        ASSERT_TRUE(instance.ok());
        auto lib = DynamicLibrary::openFirst(platform::clientLibraryNames(), error);
        ASSERT_NE(lib, nullptr) << error;
        EXPECT_EQ(lib->name(), narrow(fakesFolder(L"installed") + L"fbclient.dll"));
    }

    // Only an installation of the other width is registered, in the other view of the registry:
    // this program cannot see it as its own, and the message points to the other program.
    RegisteredInstance other(kOtherView, made.path());
    ASSERT_TRUE(other.ok());
    std::string error;
    EXPECT_EQ(DynamicLibrary::openFirst(platform::clientLibraryNames(), error), nullptr);
    EXPECT_EQ(error, kNotFoundSearched + "im Ordner des Programms (" + programFolder() + ") und " + kSystemSearch +
                         kNoneRegistered + "\n\nAuf diesem Rechner ist eine " + kOtherWidth +
                         "-Installation von Firebird eingetragen; ihre Client-Bibliothek " + narrow(made.path()) +
                         "fbclient.dll lässt sich in dieses " + kOwnWidth + "-Programm nicht laden. " + kUseTheOther);
}

// A library that is there but needs a DLL that is not: the system's reason and what to do.
TEST(ClientLibrary, MissingDependencyIsNamedWithTheSystemsReason)
{
    TempFolder alone(L"bg-client-alone");
    const std::wstring client = alone.path() + L"fbclient.dll";
    ASSERT_TRUE(CopyFileW((fakesFolder(L"installed") + L"fbclient.dll").c_str(), client.c_str(), FALSE));
    std::string error;
    EXPECT_EQ(DynamicLibrary::openFirst({narrow(client)}, error), nullptr);
    EXPECT_EQ(error, "Die Firebird-Client-Bibliothek " + narrow(client) +
                         " konnte nicht geladen werden (Windows meldet: " + systemWords(ERROR_MOD_NOT_FOUND, client) +
                         "). Meist fehlt dann eine DLL, die sie braucht, etwa die Laufzeitbibliothek von Microsoft "
                         "Visual C++, die im Ordner der Firebird-Installation neben fbclient.dll liegt.\n\nBitte "
                         "legen Sie die Bibliothek mit den DLLs, die im Ordner der Firebird-Installation neben ihr "
                         "liegen, in den Ordner des Programms, oder installieren Sie den Firebird-Client neu, und "
                         "starten Sie die Korrektur erneut.");
}

}  // namespace
