#pragma once
// The check that changes nothing: what a click on "Start" would meet, read in one read-only
// snapshot through the run's own attachment, without a statement that writes, a record format, a
// shutdown, a backup, a note or the server's probe of the folder.
#include <string>
#include <vector>

#include "CommandLine.h"

class TdmBG;

struct CheckResult {
    // Repaired: a run would repair; NothingToDo; Refused: a run would be refused; CannotStart: the
    // settings, the client library or the server did not let the check begin.
    ExitCode code = ExitCode::CannotStart;
    std::string report;  // German, UTF-8, one line each, ending in a line break
    // What a click on "Start" would show instead of repairing, the box it meets first first; the
    // reason the check could not begin where it could not. The report holds each.
    std::vector<std::string> refusals;
};

// Finds the database through the settings and attaches as the run does (win1252, the database's own
// triggers quiet where the server allows it); closes the attachment again on every way out.
CheckResult checkDatabase(TdmBG& db);
