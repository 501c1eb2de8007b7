# shellcheck shell=bash
# Shared by the script tests: a private folder, checks that say what went wrong, and clean-up of
# exactly what the test started.
set -euo pipefail
work=$(mktemp -d /tmp/bg-scripttest.XXXXXX)
cleanups=()
on_exit() {
  local i
  for (( i = ${#cleanups[@]} - 1; i >= 0; i-- )); do eval "${cleanups[i]}" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap on_exit EXIT
trap 'exit 143' TERM INT
# Runs at the end, the last registered first.
at_exit() { cleanups+=("$1"); }
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
finish() {
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
}
# Waits up to $2 seconds (default 30) for the command in the rest of the arguments to succeed.
wait_for() {
  local secs=$1; shift
  for _ in $(seq 1 $((secs * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The cache of the Firebird 4 packages stays where it is when a test gives itself a private HOME.
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-${HOME:-$(cd ~ && pwd)}/.cache}
