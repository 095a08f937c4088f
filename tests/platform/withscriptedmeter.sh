#!/bin/sh
# Runs a Windows test program under Wine with COM5 mapped onto the pty of the
# scripted meter, which answers the replies the test expects, in order; the
# test learns them too (NOXEL_SCRIPTED_REPLIES), to check it is in step.
#   withscriptedmeter.sh METER WINE TEST.exe REPLY...
set -eu
meter=$1 wine=$2 test=$3
shift 3
prefix=${WINEPREFIX:-$HOME/.wine}
fifo_dir=$(mktemp -d)
trap 'exec 3>&-; wait; rm -rf "$fifo_dir"; rm -f "$prefix/dosdevices/com5"' EXIT
mkfifo "$fifo_dir/input"
# The meter lives until this script closes its standard input (fd 3).
"$meter" "$@" <"$fifo_dir/input" >"$fifo_dir/pty" &
exec 3>"$fifo_dir/input"
tries=0
while [ ! -s "$fifo_dir/pty" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
pty=$(head -n 1 "$fifo_dir/pty")
[ -n "$pty" ] || { echo "the scripted meter did not start" >&2; exit 1; }
mkdir -p "$prefix/dosdevices"
ln -sfn "$pty" "$prefix/dosdevices/com5"
status=0
NOXEL_WINE_COM_PORT=COM5 NOXEL_SCRIPTED_REPLIES="$*" "$wine" "$test" || status=$?
exit $status
