#!/usr/bin/env bash
# Two ./run at once share the sample server: closing the first leaves it running for the second,
# and it stops when the last one closes, also when an earlier ./run was killed without a word.
#   two-runs.sh SOURCE_DIR
src=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
server=$XDG_DATA_HOME/zeichensatz-reparatur/server
at_exit "'$src/scripts/fbserver' stop '$server'"

# The program ./run (pid $1) has started, once it runs.
program_of() { ps --ppid "$1" -o pid=,comm= | awk '$2 ~ /^zeichensatz/ { print $1 }'; }
started() { [ -n "$(program_of "$1")" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
up() { "$src/scripts/fbserver" status "$server"; }
# The sample's password still logs in on the sample server.
answers() {
  (. "$server/env" && echo "select count(*) from RECHNUNG;" |
     isql-fb -q -user SYSDBA -fetch_password "$server/sysdba.password" \
       "localhost:$XDG_DATA_HOME/zeichensatz-reparatur/Beispieldatenbank/BELEGDB.GDB") >/dev/null 2>&1
}
# Starts ./run in the background; sets run and program to the pids.
start_run() {
  "$src/run" > "$work/run$1.log" 2>&1 &
  run=$!
  at_exit "kill $run"
  if ! wait_for 300 started "$run"; then cat "$work/run$1.log" >&2; echo "./run $1 did not start the program" >&2; exit 1; fi
  program=$(program_of "$run")
  at_exit "kill $program"
}
# Closes the program as the desktop does, and waits for ./run to end.
close() { kill -TERM "$2"; wait "$1" || true; }

# The sample's login is in the tool's own file, for its owner only; the application's names the folder only.
login_in_own_file() {
  local own=$XDG_CONFIG_HOME/Kestrelmark/Zeichensatz-Reparatur.conf app=$XDG_CONFIG_HOME/Kestrelmark/Belegando.conf
  [ "$(stat -c %a "$own")" = 600 ] && grep -qx "Passwort=$(cat "$server/sysdba.password")" "$own" &&
    grep -q "^Datenbank=" "$app" && ! grep -q "Passwort" "$app"
}

start_run 1; run1=$run program1=$program
check "the first ./run started the sample server" up
check "the sample's login is in the tool's own file" login_in_own_file
start_run 2; run2=$run program2=$program
close "$run1" "$program1"
check "closing the first leaves the server running for the second" up
check "and it still answers with the sample's password" answers
close "$run2" "$program2"
check "closing the last one stops it" wait_for 10 eval '! up'

start_run 3; run3=$run program3=$program
kill -KILL "$run3"
wait "$run3" || true
kill -TERM "$program3"
wait_for 10 gone "$program3" || true
start_run 4; run4=$run program4=$program
close "$run4" "$program4"
check "a ./run killed before is no user any more: the last one stops the server" wait_for 10 eval '! up'
[ "$failures" = 0 ] || for i in 1 2 3 4; do echo "--- ./run $i:"; cat "$work/run$i.log"; done >&2
finish
