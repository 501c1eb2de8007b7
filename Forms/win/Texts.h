#pragma once
// The Windows window's own texts, together; those both windows show are the core's (text::window).

namespace winui::text {
inline constexpr char kNoWindowClass[] = "Die Fensterklasse konnte nicht angelegt werden.";
inline constexpr char kNoWindow[] = "Das Fenster konnte nicht angelegt werden.";
inline constexpr char kNoControls[] = "Die Bedienelemente konnten nicht angelegt werden.";
inline constexpr char kNoRun[] = "Der Lauf konnte nicht gestartet werden.";
// The window of the check that changes nothing.
inline constexpr char16_t kReportTitle[] = u"Zeichensatz-Reparatur Belegando – Nur prüfen";
inline constexpr char16_t kCopy[] = u"&Kopieren";
inline constexpr char16_t kClose[] = u"Schließen";
}  // namespace winui::text
