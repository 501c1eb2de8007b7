#!/usr/bin/env bash
# A server folder whose port another Firebird server has taken since it was set up: the start moves
# to a free port, the server that listens is its own, and its password logs in there.
#   fbserver-taken-port.sh SOURCE_DIR 3|4
src=$1 major=$2
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
fbserver=$src/scripts/fbserver

mine=$work/mine other=$work/other
"$fbserver" --server "$major" start "$mine" >/dev/null
at_exit "'$fbserver' stop '$mine'"
port=$(. "$mine/env" && echo "$FB_TEST_PORT")
"$fbserver" stop "$mine"
# Another server comes along and takes the port while this one is down.
"$fbserver" --server 3 start "$other" "$port" >/dev/null
at_exit "'$fbserver' stop '$other'"
check "the other server holds port $port" test "$(. "$other/env" && echo "$FB_TEST_PORT")" = "$port"

check "start succeeds" "$fbserver" start "$mine"
moved=$(. "$mine/env" && echo "$FB_TEST_PORT")
check "the server moved off port $port (now $moved)" test "$moved" != "$port"
check "firebird.conf names the new port" grep -qx "RemoteServicePort = $moved" "$mine/firebird.conf"
check "status says it is up" "$fbserver" status "$mine"
# Its own pid holds the listening socket of the new port.
listening_pid=$(ss -Hltnp "sport = :$moved" | grep -o 'pid=[0-9]*' | awk -F= 'NR == 1 { print $2 }')
check "its own process listens on $moved" test "$listening_pid" = "$(cat "$mine/server.pid")"
login() {
  (. "$mine/env" && echo "select rdb\$get_context('SYSTEM', 'ENGINE_VERSION') from rdb\$database;" |
     isql-fb -q -user SYSDBA -fetch_password "$mine/sysdba.password" "localhost:$mine/check.fdb" 2>&1)
}
(. "$mine/env" && echo "create database 'localhost:$mine/check.fdb';" |
   isql-fb -q -user SYSDBA -fetch_password "$mine/sysdba.password") || true
check "its password logs in on its own server, Firebird $major" grep -q "^$major\.0\." <<<"$(login)"
# A second start finds it running and changes nothing.
check "a second start succeeds" "$fbserver" start "$mine"
check "and keeps the port" test "$(. "$mine/env" && echo "$FB_TEST_PORT")" = "$moved"
finish
