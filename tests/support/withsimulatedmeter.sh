#!/bin/sh
# Runs a Windows program under Wine with a COM port of the prefix mapped onto
# the pty of the Linux simulated meter (a steady night sky), and the
# prefix's own region set to the given decimal separator:
#   withsimulatedmeter.sh SIM WINE PORT DECIMAL PROGRAM [ARGUMENT...]
# The program learns the port and the separator from NOXEL_WINE_COM_PORT and
# NOXEL_EXPECT_DECIMAL. The region goes back to a decimal point afterwards.
# Wine prints nothing of a Qt program's own output into a pipe: where
# NOXEL_WINE_TEST_LOG names the file the program writes its results to, it
# is shown afterwards.
set -eu
sim=$1 wine=$2 port=$3 decimal=$4
shift 4
prefix=${WINEPREFIX:-$HOME/.wine}
device=$prefix/dosdevices/$(printf '%s' "$port" | tr '[:upper:]' '[:lower:]')
work=$(mktemp -d)
region() {
    thousands=,
    [ "$1" = , ] && thousands=.
    "$wine" reg add 'HKCU\Control Panel\International' /v sDecimal /d "$1" /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Control Panel\International' /v sThousand /d "$thousands" /f >/dev/null 2>&1
}
"$sim" --scenario=steady --link="$work/meter" >"$work/sim.out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true; rm -f "$device"; region .; rm -rf "$work"' EXIT
tries=0
while [ ! -e "$work/meter" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
[ -e "$work/meter" ] || { echo "the simulated meter did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
mkdir -p "$prefix/dosdevices"
ln -sfn "$(readlink -f "$work/meter")" "$device"
region "$decimal"
status=0
[ -n "${NOXEL_WINE_TEST_LOG-}" ] && rm -f "$NOXEL_WINE_TEST_LOG"
NOXEL_WINE_COM_PORT=$port NOXEL_EXPECT_DECIMAL=$decimal "$wine" "$@" || status=$?
[ -n "${NOXEL_WINE_TEST_LOG-}" ] && [ -e "$NOXEL_WINE_TEST_LOG" ] && tr -d '\r' <"$NOXEL_WINE_TEST_LOG"
exit $status
