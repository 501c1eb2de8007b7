#pragma once
// The program's options beside the window: the check that changes nothing, the repair without a
// window, and the help. Without an option the program opens its window, as always.
#include <string>
#include <vector>

enum class Mode { Window, Check, Repair, Help };

struct CommandLine {
    Mode mode = Mode::Window;
    std::string error;  // German (UTF-8); not empty where the options cannot be understood
};

// `args` without the program's own name. Qt's own options (such as -platform) are the window's and
// are left to it.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The exit codes of the check and of the repair without a window, the same on both systems.
enum class ExitCode : int {
    Repaired = 0,     // the check: a run would repair
    Refused = 1,      // nothing changed; the check: a run would be refused
    Failed = 2,       // the text says the state the database was left in
    NothingToDo = 3,  // the database needs no repair
    CannotStart = 4,  // the settings, the client library or the server did not let the check or run begin
};
