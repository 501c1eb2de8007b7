#pragma once
// Where the settings live, named once for the code and for the texts that tell the user.
// Two places: the invoice application's own, which holds the database folder and which the tool
// only reads, and the tool's own, which holds the login and which store-password.exe writes.
// Plain ASCII, so that the registry's UTF-16 names are the same characters.
#include <cstddef>

namespace platform::places {

// Registry keys below HKEY_CURRENT_USER.
inline constexpr char kApplicationKey[] = "Software\\Kestrelmark\\Belegando\\Dateiablage";
inline constexpr char kToolKey[] = "Software\\Kestrelmark\\Zeichensatz-Reparatur";
inline constexpr char kCurrentUser[] = "HKEY_CURRENT_USER\\";

// Files below $XDG_CONFIG_HOME (~/.config), each with its group.
inline constexpr char kApplicationFile[] = "Kestrelmark/Belegando.conf";
inline constexpr char kApplicationGroup[] = "Dateiablage";
inline constexpr char kToolFile[] = "Kestrelmark/Zeichensatz-Reparatur.conf";
inline constexpr char kToolGroup[] = "Verbindung";

// The value names, the same in both forms.
inline constexpr char kFolderValue[] = "Datenbank";
inline constexpr char kUserValue[] = "Benutzer";
inline constexpr char kPasswordValue[] = "Passwort";

// An ASCII name as the wide string the Win32 calls take, made at compile time.
template <std::size_t N>
struct Wide {
    wchar_t text[N];
};
template <std::size_t N>
constexpr Wide<N> wide(const char (&ascii)[N])
{
    Wide<N> w{};
    for (std::size_t i = 0; i < N; ++i) w.text[i] = static_cast<wchar_t>(ascii[i]);
    return w;
}

}  // namespace platform::places
