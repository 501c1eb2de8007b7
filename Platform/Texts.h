#pragma once
// The platform layer's German texts, together, so that they can be read and checked side by side.
// What the system supplies (paths, error codes, the system's own words) comes in as UTF-8 arguments.
#include <string>
#include <vector>

#include "SettingsPlaces.h"

namespace platform::text {

// A warning while no window shows the boxes, on standard error (printf format).
inline constexpr char kWarningLine[] = "Warnung: %s\n";

// ---- The settings file on Linux; `path` is the file.

inline std::string readablePasswordFile(const std::string& path)
{
    return "Die Einstellungsdatei " + path +
           " enthält das Datenbankpasswort und darf nur für ihren Besitzer lesbar sein. "
           "Bitte schränken Sie die Rechte ein (chmod 600 " + path +
           ") und starten Sie die Korrektur erneut.";
}

inline std::string fileFolderPlace(const std::string& path)
{
    return "in der Datei " + path + " in der Gruppe [Dateiablage] als \u201EDatenbank\u201C";
}

inline std::string fileLoginPlace(const std::string& path)
{
    return "in der Datei " + path +
           " in der Gruppe [Verbindung] als \u201EBenutzer\u201C und \u201EPasswort\u201C (die Datei darf dann "
           "nur f\u00FCr ihren Besitzer lesbar sein)";
}

inline constexpr char kFileRestoreGuide[] =
    "README.md des Werkzeugs, Abschnitt \u201EEine echte Datenbank einstellen\u201C";

// The previous version read the login from the application's file too; `application` is that
// file, `tool` the tool's own.
inline std::string loginLeftInApplicationFile(const std::string& application, const std::string& tool)
{
    return "Benutzer und Passwort f\u00FCr die Datenbank stehen in der Datei " + application +
           " in der Gruppe [Verbindung], wo die vorige Version der Zeichensatz-Reparatur sie gelesen hat. Dort "
           "liest das Werkzeug sie nicht mehr; aus dieser Datei liest es nur den Ordner der Datenbank. Bitte "
           "tragen Sie sie in der Datei " + tool + " in der Gruppe [Verbindung] als \u201EBenutzer\u201C und "
           "\u201EPasswort\u201C ein, machen Sie die Datei nur f\u00FCr ihren Besitzer lesbar (chmod 600 " + tool +
           "), entfernen Sie die Gruppe [Verbindung] aus " + application +
           " und starten Sie die Korrektur erneut. Die Datenbank wurde nicht ver\u00E4ndert.";
}

inline std::string filePasswordAdvice(const std::string& path)
{
    return "Bitte tragen Sie es in der Datei " + path + " in der Gruppe [Verbindung] als \u201EPasswort\u201C ein, "
           "machen Sie die Datei nur f\u00FCr ihren Besitzer lesbar (chmod 600 " + path +
           ") und starten Sie die Korrektur erneut.";
}

// ---- The client library on Linux; `tried` lists the names, each in quotes.

inline std::string noLibraryLoaded(const std::string& tried)
{
    return "Die Firebird-Client-Bibliothek konnte nicht geladen werden (versucht: " + tried + ").";
}

// ---- The settings in the Windows registry.

// How the keys and the helper that stores the password are named for the user: the application's
// key with the database folder, and the tool's own with the login.
inline std::string applicationKeyText() { return std::string(places::kCurrentUser) + places::kApplicationKey; }
inline std::string toolKeyText() { return std::string(places::kCurrentUser) + places::kToolKey; }
inline constexpr char kPasswordToolName[] = "store-password.exe";

inline std::string passwordValue() { return toolKeyText() + ", Wert \u201EPasswort\u201C"; }

inline std::string passwordUnreadable(long status)
{
    return "Das Datenbankpasswort (" + passwordValue() + ") konnte nicht gelesen werden (Fehler " +
           std::to_string(status) + ").";
}

inline std::string passwordInPlainText()
{
    return "Das Datenbankpasswort steht unverschlüsselt in der Registrierung (" + passwordValue() +
           ") und wird deshalb nicht verwendet. Bitte speichern Sie es verschlüsselt mit dem "
           "Hilfsprogramm " + kPasswordToolName +
           ": Rufen Sie es unter dem Benutzerkonto auf, mit dem die Korrektur gestartet wird, und "
           "geben Sie das Passwort ein, wenn es danach fragt; der unverschlüsselte Wert wird dabei "
           "ersetzt. Starten Sie die Korrektur danach erneut.";
}

inline std::string passwordNotDecryptable()
{
    return "Das Datenbankpasswort (" + passwordValue() +
           ") lässt sich unter diesem Benutzerkonto nicht entschlüsseln. Bitte speichern Sie es "
           "erneut mit dem Hilfsprogramm " + kPasswordToolName +
           ", aufgerufen unter dem Benutzerkonto, mit dem die Korrektur gestartet wird.";
}

inline std::string registryFolderPlace()
{
    return "in der Registrierung unter " + applicationKeyText() + " als Wert \u201EDatenbank\u201C";
}

inline std::string registryLoginPlace()
{
    return "in der Registrierung unter " + toolKeyText() +
           " als Wert \u201EBenutzer\u201C, das Passwort verschl\u00FCsselt mit dem Hilfsprogramm " + kPasswordToolName;
}

inline constexpr char kRegistryRestoreGuide[] =
    "LIESMICH.txt neben dem Programm, Abschnitt \u201EDie Sicherung zur\u00FCckspielen\u201C";

inline std::string registryPasswordAdvice()
{
    return std::string("Bitte speichern Sie es mit dem Hilfsprogramm ") + kPasswordToolName +
           ", aufgerufen unter dem Benutzerkonto, mit dem die Korrektur gestartet wird (es fragt nach dem Passwort "
           "und legt es verschl\u00FCsselt unter " + toolKeyText() + " ab), und starten Sie die Korrektur erneut.";
}

// The previous version kept the login in the application's key; a password found there that this
// tool encrypted is that one.
inline std::string loginLeftInApplicationKey()
{
    return "Das Datenbankpasswort steht unter " + applicationKeyText() +
           ", wo die vorige Version der Zeichensatz-Reparatur es abgelegt hat. Diesen Schl\u00FCssel verwaltet "
           "Belegando selbst; das Werkzeug liest von dort nur den Ordner der Datenbank, Benutzer und Passwort "
           "dagegen unter " + toolKeyText() + ". Bitte speichern Sie das Passwort dort mit dem Hilfsprogramm " +
           kPasswordToolName + ", aufgerufen unter dem Benutzerkonto, mit dem die Korrektur gestartet wird; "
           "ist der Benutzer nicht SYSDBA, tragen Sie ihn dort als Wert \u201EBenutzer\u201C ein. Starten Sie die "
           "Korrektur danach erneut. Den alten Wert \u201EPasswort\u201C unter " + applicationKeyText() +
           " braucht Belegando nicht; Sie k\u00F6nnen ihn danach l\u00F6schen (reg delete \"HKCU\\" +
           places::kApplicationKey + "\" /v Passwort). Die Datenbank wurde nicht ver\u00E4ndert.";
}

// ---- The encrypted password on Windows.

// Stored with the encrypted value, where the system names it.
inline constexpr wchar_t kPasswordDescription[] = L"Belegando Datenbankpasswort";

inline std::string errorCode(unsigned long code) { return " (Fehler " + std::to_string(code) + ")"; }
inline constexpr char kConsoleUnreadable[] =
    "Das Passwort konnte nicht von der Konsole gelesen werden oder ist zu lang.";
inline constexpr char kInputUnreadable[] =
    "Das Passwort konnte nicht von der Standardeingabe gelesen werden oder ist zu lang.";
inline constexpr char kNoInput[] = "Es ist keine Eingabe vorhanden.";
inline constexpr char kInputNotUtf8[] =
    "Die Eingabe beginnt mit der Kennung f\u00FCr UTF-8, ist aber kein g\u00FCltiges UTF-8; nichts gespeichert. "
    "Bitte rufen Sie store-password.exe ohne Pipe und ohne Umleitung auf und tippen Sie das Passwort ein.";
inline constexpr char kInputCodePageUnknown[] =
    "Das \u00FCbergebene Passwort enth\u00E4lt Zeichen wie Umlaute, und es l\u00E4sst sich nicht sicher "
    "feststellen, in welcher Codepage es geschrieben wurde; so gespeichert, lie\u00DFe die Anmeldung es "
    "wom\u00F6glich nicht zu. Nichts gespeichert. Bitte rufen Sie store-password.exe ohne Pipe und ohne Umleitung "
    "auf und tippen Sie das Passwort ein.";
inline std::string notEncrypted(unsigned long code)
{
    return "Das Passwort konnte nicht verschlüsselt werden" + errorCode(code) + ".";
}
inline std::string notStored(unsigned long code)
{
    return "Das Passwort konnte nicht in " + toolKeyText() + " gespeichert werden" + errorCode(code) + ".";
}

// ---- The helper store-password.exe, on its console (printf formats where they take arguments).

// Arguments: the helper's name, the tool's key.
inline constexpr char kToolUsage[] =
    "Aufruf: %s\n"
    "Fragt nach dem Datenbankpasswort (zweimal, ohne es anzuzeigen) oder liest es von einer Pipe\n"
    "oder Datei (die erste Zeile, ohne Leerzeichen an ihrem Ende) und speichert es verschlüsselt\n"
    "für das angemeldete Benutzerkonto unter\n"
    "%s, Wert \"Passwort\".\n"
    "Das Passwort wird nie auf der Befehlszeile übergeben.\n";
inline constexpr char kToolAsk[] = "Datenbankpasswort (wird nicht angezeigt): ";
inline constexpr char kToolAskAgain[] = "\nNoch einmal zur Bestätigung: ";
inline constexpr char kToolMismatch[] =
    "Die beiden Eingaben stimmen nicht überein; nichts gespeichert. Bitte rufen Sie "
    "store-password.exe erneut auf.\n";
inline constexpr char kToolBlanksDropped[] =
    "Hinweis: Die Leerzeichen am Ende der Eingabe gehören nicht zum Passwort und wurden "
    "entfernt (die Eingabeaufforderung hängt sie bei „echo … | store-password.exe“ an). Ein "
    "Passwort, das auf Leerzeichen endet, tippen Sie bitte ein, statt es zu übergeben.\n";
inline constexpr char kToolNothingEntered[] = "Es wurde kein Passwort eingegeben; nichts gespeichert.\n";
// Argument: the tool's key.
inline constexpr char kToolStored[] = "Das Passwort wurde verschlüsselt gespeichert (%s, Wert \"Passwort\").\n";

// ---- The client library on Windows.

// This program's width and its twin of the other width, as the package names them.
#ifdef _WIN64
inline constexpr char kOwnWidth[] = "64-Bit";
inline constexpr char kOtherWidth[] = "32-Bit";
inline constexpr char kOtherProgram[] = "zeichensatz-reparatur-32bit.exe";
#else
inline constexpr char kOwnWidth[] = "32-Bit";
inline constexpr char kOtherWidth[] = "64-Bit";
inline constexpr char kOtherProgram[] = "zeichensatz-reparatur.exe";
#endif

// The system's own words for an error (may be empty) with its number.
inline std::string systemWords(const std::string& words, unsigned long code)
{
    const std::string number = "Fehler " + std::to_string(code);
    return words.empty() ? number : "\u201E" + words + "\u201C, " + number;
}

// "a", "a und b", "a, b und c"
inline std::string listed(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " und " : ", ";
        out += parts[i];
    }
    return out;
}

// Where the search went: each place, then all of them as one sentence.
inline std::string inProgramFolder(const std::string& folder) { return "im Ordner des Programms (" + folder + ")"; }
inline std::string inInstallationFolders(const std::vector<std::string>& folders)
{
    return "im Ordner der Firebird-Installation, die in der Registrierung eingetragen ist (" + listed(folders) + ")";
}
inline std::string inFolder(const std::string& folder) { return "im Ordner " + folder; }
inline constexpr char kBySystem[] = "in den Ordnern, in denen Windows nach DLLs sucht (Systemordner und PATH)";
inline std::string searched(const std::vector<std::string>& places, bool noneRegistered)
{
    std::string text = "Gesucht wurde " + listed(places);
    if (noneRegistered)
        text += std::string("; für ") + kOwnWidth + "-Programme ist in der Registrierung keine Firebird-Installation "
                "eingetragen";
    return text + ".";
}

inline std::string useTheOtherProgram()
{
    return std::string("Bitte starten Sie stattdessen ") + kOtherProgram + " aus demselben Paket: Es ist die " +
           kOtherWidth + "-Form dieses Programms und kann diese Bibliothek laden.";
}

inline std::string libraryNotFound(const std::string& searchedPlaces)
{
    return "Die Firebird-Client-Bibliothek (fbclient.dll oder fbembed.dll) wurde nicht gefunden. " + searchedPlaces;
}
// `file`: the client library of an installation of the other width.
inline std::string otherWidthInstalled(const std::string& file)
{
    return std::string("\n\nAuf diesem Rechner ist eine ") + kOtherWidth + "-Installation von Firebird eingetragen; " +
           "ihre Client-Bibliothek " + file + " lässt sich in dieses " + kOwnWidth + "-Programm nicht laden. " +
           useTheOtherProgram();
}
inline constexpr char kPlaceTheLibrary[] =
    "\n\nBitte legen Sie fbclient.dll aus dem Ordner der Firebird-Installation (mit den DLLs, die dort "
    "daneben liegen) in den Ordner des Programms, oder installieren Sie den Firebird-Client, und starten "
    "Sie die Korrektur erneut.";

// `systemWords`: as systemWords() gives them.
inline std::string windowsSays(const std::string& systemWords) { return "(Windows meldet: " + systemWords + ")"; }
inline std::string otherWidthLibrary(const std::string& file, const std::string& reason)
{
    return "Die Firebird-Client-Bibliothek " + file + " ist eine " + kOtherWidth +
           "-Bibliothek und lässt sich in dieses " + kOwnWidth + "-Programm nicht laden " + reason + ".";
}
inline std::string libraryNotLoaded(const std::string& file, const std::string& reason)
{
    return "Die Firebird-Client-Bibliothek " + file + " konnte nicht geladen werden " + reason + ".";
}
inline constexpr char kDependencyMissing[] =
    " Meist fehlt dann eine DLL, die sie braucht, etwa die Laufzeitbibliothek von Microsoft Visual C++, die "
    "im Ordner der Firebird-Installation neben fbclient.dll liegt.";
inline constexpr char kPlaceWithItsDlls[] =
    "\n\nBitte legen Sie die Bibliothek mit den DLLs, die im Ordner der Firebird-Installation neben ihr "
    "liegen, in den Ordner des Programms, oder installieren Sie den Firebird-Client neu, und starten Sie "
    "die Korrektur erneut.";

}  // namespace platform::text
