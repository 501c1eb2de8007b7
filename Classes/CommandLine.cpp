/*
 * Turns the arguments into one mode or one error text, in a single pass that stops at the first
 * argument it cannot accept. Single-dash arguments other than -h are skipped for Qt, so the window
 * mode stands when nothing else was given.
 */
#include "CommandLine.h"

namespace {

bool isQtOption(const std::string& arg)
{
    // A lone "-" counts as Qt's; an empty argument does not and ends as unknown.
    return !arg.empty() && arg[0] == '-' && (arg.size() < 2 || arg[1] != '-');
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool chosen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Mode mode;
        if (arg == "--pruefen" || arg == "--prüfen") {
            mode = Mode::Check;
        } else if (arg == "--korrigieren") {
            mode = Mode::Repair;
        } else if (arg == "--hilfe" || arg == "-h" || arg == "--help" || arg == "/?") {
            mode = Mode::Help;
        } else if (isQtOption(arg)) {
            // -platform offscreen and the like take a value of their own.
            if (arg == "-platform" || arg == "-display" || arg == "-style" || arg == "-qwindowgeometry") ++i;
            continue;
        } else {
            line.error = "Unbekannte Angabe \u201E" + arg + "\u201C. --hilfe zeigt, was das Programm versteht.";
            return line;
        }
        // Repeating one option is fine; --hilfe after --pruefen is refused, with the mode still at
        // Check.
        if (chosen && mode != line.mode) {
            line.error = "Bitte nur eine der Angaben --pruefen, --korrigieren und --hilfe.";
            return line;
        }
        chosen = true;
        line.mode = mode;
    }
    return line;
}
