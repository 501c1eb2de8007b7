// Settings on Linux, INI files below $XDG_CONFIG_HOME (default ~/.config): the application's, read only,
//   Kestrelmark/Belegando.conf              [Dateiablage] Datenbank=/srv/belegando/
// and the tool's own, which must be private when it holds the password,
//   Kestrelmark/Zeichensatz-Reparatur.conf  [Verbindung] Benutzer=sysdba, Passwort=...
// A value is the text after the first "=", unchanged; wrapped in double quotes it may show
// spaces at its ends ("  /srv/x  "), and the quotes are not part of it.
#include "../Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "../Secret.h"
#include "../SettingsPlaces.h"
#include "../Texts.h"
#include "../Utf.h"

namespace platform {
namespace {

// `file` below the user's configuration folder; empty when there is none.
std::string settingsPath(const char* file)
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home) return {};
        base = std::string(home) + "/.config";
    }
    return base + "/" + file;
}

std::string applicationPath() { return settingsPath(places::kApplicationFile); }
std::string toolPath() { return settingsPath(places::kToolFile); }

// The values are wiped when it goes: the file may hold the password.
struct IniFile {
    IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    ~IniFile()
    {
        for (auto& [name, keys] : groups)
            for (auto& [key, value] : keys) wipe(value);
    }

    std::string path;
    mode_t mode = 0;
    std::map<std::string, std::map<std::string, std::string>> groups;
};

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Appends to `to` without leaving a copy of what it held in a buffer given back.
void appendWiping(std::string& to, const char* data, std::size_t size)
{
    if (to.size() + size > to.capacity()) {
        std::string larger;
        larger.reserve(2 * (to.size() + size));
        larger.append(to);
        wipe(to);
        std::swap(to, larger);
    }
    to.append(data, size);
}

// The whole file into `content`, `mode` its permissions; false when it is missing or cannot be read.
bool readSettingsFile(const std::string& path, std::string& content, mode_t& mode)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        content.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 20)) + 1);
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) { ok = false; break; }
            if (n == 0) break;
            appendWiping(content, buf, static_cast<std::size_t>(n));
            if (content.size() > (1u << 20)) { ok = false; break; }  // not a settings file
        }
        wipeBytes(buf, sizeof buf);
    }
    close(fd);
    mode = st.st_mode;
    return ok;
}

// Fills `ini` from the file at `path`; false when it is missing or cannot be read.
bool loadIni(IniFile& ini, const std::string& path)
{
    ini.path = path;
    if (ini.path.empty()) return false;
    struct WipedText {
        std::string text;
        ~WipedText() { wipe(text); }
    } file;
    if (!readSettingsFile(ini.path, file.text, ini.mode)) return false;

    // Read in place: each value is copied once, into the groups.
    const std::string_view content = file.text;
    std::string group;
    std::size_t pos = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            group = trim(t.substr(1, t.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string& slot = ini.groups[group][std::string(trim(line.substr(0, eq)))];
        wipe(slot);
        slot.assign(value);
    }
    return true;
}

const std::string* lookup(const IniFile& ini, const std::string& group, const std::string& key)
{
    const auto g = ini.groups.find(group);
    if (g == ini.groups.end()) return nullptr;
    const auto k = g->second.find(key);
    if (k == g->second.end()) return nullptr;
    return &k->second;
}

}  // namespace

std::u16string readDatabaseFolder()
{
    try {
        IniFile ini;
        if (!loadIni(ini, applicationPath())) return {};
        const std::string* folder = lookup(ini, places::kApplicationGroup, places::kFolderValue);
        return folder ? fromUtf8(*folder) : std::u16string();
    } catch (...) {
        return {};
    }
}

Credentials readCredentials()
{
    Credentials c{u"sysdba", {}};
    IniFile ini;
    if (!loadIni(ini, toolPath()) || !lookup(ini, places::kToolGroup, places::kPasswordValue)) {
        // Never taken from the application's file: a login the previous version read there is pointed out.
        IniFile application;
        if (loadIni(application, applicationPath()) &&
            lookup(application, places::kToolGroup, places::kPasswordValue))
            throw SettingsError(text::loginLeftInApplicationFile(application.path, toolPath()));
    }
    const auto* user = lookup(ini, places::kToolGroup, places::kUserValue);
    if (user && !user->empty()) c.user = fromUtf8(*user);
    if (const auto* pw = lookup(ini, places::kToolGroup, places::kPasswordValue)) {
        if (ini.mode & (S_IRWXG | S_IRWXO))
            throw SettingsError(text::readablePasswordFile(ini.path));
        // fromUtf8 reserves its result whole, so no growing leaves a copy behind.
        c.password = Secret<char16_t>(fromUtf8(*pw));
    }
    return c;
}

char16_t folderSeparator() { return u'/'; }

std::string folderSettingPlace() { return text::fileFolderPlace(applicationPath()); }

std::string loginSettingPlace() { return text::fileLoginPlace(toolPath()); }

std::string restoreGuide() { return text::kFileRestoreGuide; }

std::string passwordAdvice() { return text::filePasswordAdvice(toolPath()); }

}  // namespace platform
