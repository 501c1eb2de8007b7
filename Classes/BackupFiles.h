#pragma once
// The run's backup files as this program sees them in the database folder: their names, and what
// becomes of one the server may not have finished. The lockout, the note and the way back share them.
#include <string>

// "<folder>BELEGDB-vor-Korrektur-2026-12-18-160512.nbk": what it is ("vor-Korrektur", or
// "Zwischenstand" for a state an earlier run left) and when it was made. The server writes it and
// refuses to overwrite a file; where this program sees the folder too, a name already taken is
// not offered.
std::string backupFile(const std::string& folder, const char* what);

// `file` where this program sees it, empty otherwise.
std::string existingFile(const std::string& file);

// A backup the server may not have finished: removed where `cutShort` (its lock shows that it
// was), otherwise kept under a name that says it may be incomplete.
void discardBackup(const std::string& file, bool cutShort);
