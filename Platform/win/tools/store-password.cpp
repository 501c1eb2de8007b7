// Stores the database password for the correction tool, encrypted for the current Windows user.
// Run it under the account that starts the correction: only that account can decrypt the value.
// The password is read from standard input (typed without echo, or piped), never from the
// command line, where other users' process lists would show it.
#include <cstdio>
#include <cstring>

#include "../../Settings.h"
#include "../PasswordStore.h"
#include "../Registry.h"

int main(int argc, char** argv)
{
    using namespace platform::win;
    // The texts are UTF-8; without this the console would show them in its OEM code page.
    // The console keeps its code page after we end, so the old one is put back.
    struct Utf8Console {
        UINT previous = GetConsoleOutputCP();
        Utf8Console() { SetConsoleOutputCP(CP_UTF8); }
        ~Utf8Console() { if (previous) SetConsoleOutputCP(previous); }
    } utf8Console;
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "/?") == 0 || std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr,
                     "Aufruf: %s\n"
                     "Liest das Datenbankpasswort von der Standardeingabe (eine Zeile) und speichert es\n"
                     "verschlüsselt für das angemeldete Benutzerkonto unter\n"
                     "%s, Wert \"Passwort\".\n"
                     "Das Passwort wird nie auf der Befehlszeile übergeben.\n",
                     kPasswordToolName, kSettingsKeyText);
        return help ? 0 : 2;
    }
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) std::fputs("Datenbankpasswort (wird nicht angezeigt): ", stderr);
    try {
        std::u16string password = readPasswordLine(in);
        if (GetConsoleMode(in, &mode)) std::fputs("\n", stderr);
        if (password.empty()) {
            std::fputs("Es wurde kein Passwort eingegeben; nichts gespeichert.\n", stderr);
            return 1;
        }
        storePassword(password);
        wipe(password);
    } catch (const platform::SettingsError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("Das Passwort wurde verschlüsselt gespeichert (%s, Wert \"Passwort\").\n", kSettingsKeyText);
    return 0;
}
