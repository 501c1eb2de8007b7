#!/usr/bin/env bash
# Without a display, ./run says so before it sets anything up, and the program itself says it in
# German and ends with a plain error code instead of Qt's abort.
#   run-without-display.sh SOURCE_DIR PROGRAM
src=$1 program=$2
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# Should the check come too late, the sample server it set up is stopped again.
at_exit "'$src/scripts/fbserver' stop '$XDG_DATA_HOME/zeichensatz-reparatur/server'"

status=0
"$src/run" > "$work/run.out" 2> "$work/run.err" || status=$?
check "./run ends with exit code 1 (got $status)" test "$status" = 1
check "./run says there is no display" grep -q "Kein Bildschirm gefunden" "$work/run.err"
check "./run set up no sample server or database" test ! -e "$XDG_DATA_HOME/zeichensatz-reparatur"
check "./run wrote no settings file" test ! -e "$XDG_CONFIG_HOME/Kestrelmark"

status=0
"$program" > "$work/program.out" 2> "$work/program.err" || status=$?
check "the program ends with exit code 1 (got $status)" test "$status" = 1
check "the program says there is no display, in German" grep -q "Kein Bildschirm gefunden" "$work/program.err"
check "and nothing in English" test "$(grep -ci "could not connect\|qt.qpa" "$work/program.err")" = 0
[ "$failures" = 0 ] || { echo "--- ./run:"; cat "$work/run.err"; echo "--- program:"; cat "$work/program.err"; } >&2
finish
