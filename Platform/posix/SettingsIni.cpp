// Settings on Linux: $XDG_CONFIG_HOME/Kestrelmark/Belegando.conf (default ~/.config/...), INI format.
//   [Dateiablage]
//   Datenbank=/srv/belegando/
//   [Verbindung]
//   Benutzer=sysdba
//   Passwort=...
// A value is the text after the first "=", unchanged; wrapped in double quotes it may show
// spaces at its ends ("  /srv/x  "), and the quotes are not part of it.
#include "../Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "../Utf.h"

namespace platform {
namespace {

std::string settingsPath()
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
    return base + "/Kestrelmark/Belegando.conf";
}

struct IniFile {
    std::string path;
    mode_t mode = 0;
    std::map<std::string, std::map<std::string, std::string>> groups;
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// nullopt when the file is missing or cannot be read.
std::optional<IniFile> loadIni()
{
    IniFile ini;
    ini.path = settingsPath();
    if (ini.path.empty()) return std::nullopt;
    const int fd = open(ini.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string content;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) { ok = false; break; }
            if (n == 0) break;
            content.append(buf, static_cast<std::size_t>(n));
            if (content.size() > (1u << 20)) { ok = false; break; }  // not a settings file
        }
    }
    close(fd);
    if (!ok) return std::nullopt;
    ini.mode = st.st_mode;

    std::string group;
    std::size_t pos = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            group = trim(t.substr(1, t.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        ini.groups[group][trim(line.substr(0, eq))] = value;
    }
    return ini;
}

std::optional<std::string> lookup(const IniFile& ini, const std::string& group, const std::string& key)
{
    const auto g = ini.groups.find(group);
    if (g == ini.groups.end()) return std::nullopt;
    const auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
}

}  // namespace

std::u16string readDatabaseFolder()
{
    try {
        const auto ini = loadIni();
        if (!ini) return {};
        return fromUtf8(lookup(*ini, "Dateiablage", "Datenbank").value_or(std::string()));
    } catch (...) {
        return {};
    }
}

Credentials readCredentials()
{
    Credentials c{u"sysdba", {}};
    const auto ini = loadIni();
    if (!ini) return c;
    if (auto user = lookup(*ini, "Verbindung", "Benutzer"); user && !user->empty()) c.user = fromUtf8(*user);
    if (auto pw = lookup(*ini, "Verbindung", "Passwort")) {
        if (ini->mode & (S_IRWXG | S_IRWXO))
            throw SettingsError("Die Einstellungsdatei " + ini->path +
                                " enthält das Datenbankpasswort und darf nur für ihren Besitzer lesbar sein. "
                                "Bitte schränken Sie die Rechte ein (chmod 600 " + ini->path +
                                ") und starten Sie die Korrektur erneut.");
        c.password = fromUtf8(*pw);
    }
    return c;
}

char16_t folderSeparator() { return u'/'; }

std::string folderSettingPlace()
{
    return "in der Datei " + settingsPath() + " in der Gruppe [Dateiablage] als \u201EDatenbank\u201C";
}

std::string loginSettingPlace()
{
    return "in der Datei " + settingsPath() +
           " in der Gruppe [Verbindung] als \u201EBenutzer\u201C und \u201EPasswort\u201C (die Datei darf dann nur f\u00FCr "
           "ihren Besitzer lesbar sein)";
}

std::string restoreGuide()
{
    return "README.md des Werkzeugs, Abschnitt \u201EEine echte Datenbank einstellen\u201C";
}

std::string passwordAdvice()
{
    const std::string path = settingsPath();
    return "Bitte tragen Sie es in der Datei " + path + " in der Gruppe [Verbindung] als \u201EPasswort\u201C ein, "
           "machen Sie die Datei nur f\u00FCr ihren Besitzer lesbar (chmod 600 " + path +
           ") und starten Sie die Korrektur erneut.";
}

}  // namespace platform
