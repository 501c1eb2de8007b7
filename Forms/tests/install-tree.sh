#!/usr/bin/env bash
# What "cmake --install" gives a user: the program stripped of symbols and debug information, and
# a menu entry that the freedesktop validator takes without a remark (one main category).
#   install-tree.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2
dir=$(mktemp -d /tmp/bg-install.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$cmake" --install "$build" --prefix "$dir" >/dev/null
status=0

program=$dir/bin/zeichensatz-reparatur
if [ ! -x "$program" ]; then
  echo "not installed: bin/zeichensatz-reparatur"
  exit 1
fi
left=$(readelf -S -W "$program" | grep -oE '\.(symtab|debug_[a-z_]+)' || true)
if [ -n "$left" ]; then
  echo "the installed program is not stripped; it still has:" $left
  status=1
fi

entry=$dir/share/applications/zeichensatz-reparatur.desktop
remarks=$(desktop-file-validate "$entry" 2>&1) || status=1
if [ -n "$remarks" ]; then
  echo "$remarks"
  status=1
fi
exit $status
