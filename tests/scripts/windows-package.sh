#!/usr/bin/env bash
# The Windows package as CPack made it: its name carries the version of project(VERSION), it holds
# exactly the programs of both widths, the guide and the two "Nur prüfen" batch files, each program
# as the build left it and of its width, the guide is UTF-8 with a BOM and CR LF, as Notepad shows
# it, and each batch file starts the program of its width beside it with --pruefen.
#   windows-package.sh SOURCE_DIR   (after scripts/build-windows and cpack --preset windows)
src=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
cd "$src" || exit 1
fail() { echo "FAILED: $*" >&2; exit 1; }

version=$(sed -n 's/^project(ZeichensatzReparatur VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "keine Version in CMakeLists.txt (project(… VERSION x.y.z …))"
name="zeichensatz-reparatur-belegando-$version-windows"
zipfile="dist/$name.zip"
[ -s "$zipfile" ] || fail "$zipfile fehlt (zuerst cpack --preset windows)"

# What the zip must hold, as "file in the zip=file of the build".
files=(
  "zeichensatz-reparatur.exe=build-win/zeichensatz-reparatur.exe"
  "zeichensatz-reparatur-32bit.exe=build-win32/zeichensatz-reparatur-32bit.exe"
  "store-password.exe=build-win/store-password.exe"
  "store-password-32bit.exe=build-win32/store-password-32bit.exe"
)
# The batch files of the check, as "file in the zip=program it starts".
checkers=(
  "Nur prüfen.cmd=zeichensatz-reparatur.exe"
  "Nur prüfen (32 Bit).cmd=zeichensatz-reparatur-32bit.exe"
)
listing=$(unzip -Z1 "$zipfile") || fail "$zipfile lässt sich nicht lesen"
expected=$(printf '%s\n' "$name/LIESMICH.txt" "${files[@]/#/$name/}" "${checkers[@]/#/$name/}" | sed 's/=.*//' |
  sort)
# Only files count: a folder entry of the top folder may or may not be there.
actual=$(grep -vx "$name/" <<<"$listing" | sort)
[ "$actual" = "$expected" ] || diff <(echo "$expected") <(echo "$actual") >&2 || true
check "the zip holds exactly the programs, the guide and the batch files of the check" test "$actual" = "$expected"

unpacked=$work/unpacked
mkdir "$unpacked"
(cd "$unpacked" && unzip -q "$OLDPWD/$zipfile")
# The machine in a PE file's header: 8664 for 64 bit, 014c for 32 bit.
machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
for f in "${files[@]}"; do
  packed=$unpacked/$name/${f%%=*}
  case "${f%%=*}" in *-32bit.exe) want=014c bits=32 ;; *) want=8664 bits=64 ;; esac
  check "${f%%=*} is ${f#*=}" cmp -s "$packed" "${f#*=}"
  check "${f%%=*} is built for $bits bit" test "$(machine "$packed")" = "$want"
done

# Windows' own unpacking takes a name as UTF-8 only where the entry says so (bit 11 of its flags).
utf8_named() {
  python3 -c 'import sys, zipfile; sys.exit(not zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).flag_bits & 0x800)' \
    "$zipfile" "$1" 2>/dev/null
}
for c in "${checkers[@]}"; do
  check "${c%%=*} is named in UTF-8" utf8_named "$name/${c%%=*}"
  cmd=$unpacked/$name/${c%%=*}
  check "${c%%=*} starts ${c#*=} beside it with --pruefen" \
    grep -qx $'start "" "%~dp0'"${c#*=}"$'" --pruefen\r' "$cmd"
  check "every line of ${c%%=*} ends with CR LF" test "$(grep -c '' "$cmd")" = "$(grep -c $'\r$' "$cmd")"
done

guide=$unpacked/$name/LIESMICH.txt
check "LIESMICH.txt starts with the UTF-8 BOM" test "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf
lines=$(grep -c '' "$guide")
crlf=$(grep -c $'\r$' "$guide" || true)
check "every line of LIESMICH.txt ends with CR LF ($crlf of $lines)" test "$lines" -gt 0 -a "$lines" = "$crlf"
check "LIESMICH.txt is valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$guide"
# The text itself: the source's lines, nothing lost or added on the way.
check "LIESMICH.txt says what docs/LIESMICH.txt says" \
  cmp -s <(tail -c +4 "$guide" | sed 's/\r$//') <(sed 's/\r$//' docs/LIESMICH.txt)
finish
