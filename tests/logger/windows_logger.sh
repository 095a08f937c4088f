#!/bin/sh
# noxel-zenitor-logger.exe as a Windows owner of the logging meter runs it,
# under Wine on COM7 onto the Linux simulated logging meter (60 records,
# its clock 40 s ahead, the cable pulled at record 25 and back 300 ms
# later): info, a download cut and resumed, the clock set, the erase. Few
# records: under Wine a COM port's read waits out its whole first-byte
# bound, so each record takes 300 ms there.
#   windows_logger.sh SIM WINE LOGGER.exe
set -eu
sim=$1 wine=$2 logger=$3
prefix=${WINEPREFIX:-$HOME/.wine}
device=$prefix/dosdevices/com7
work=$(mktemp -d)
"$sim" --logging=60,5 --clock-offset=40 --logging-fault=pull:25:300 --link="$work/meter" >"$work/sim.out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true; rm -f "$device"; rm -rf "$work"' EXIT
tries=0
while [ ! -e "$work/meter" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
[ -e "$work/meter" ] || { echo "the simulated meter did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
mkdir -p "$prefix/dosdevices"
# The pty is a new one once the cable is back: COM7 follows the meter's link.
point_com7() { ln -sfn "$(readlink -f "$work/meter")" "$device"; }
point_com7
cd "$work"

# Runs the logger; its exit code in $status, its output in out.txt.
logger() {
    status=0
    "$wine" "$logger" "$@" -c=COM7 </dev/null >out.txt 2>&1 || status=$?
    tr -d '\r' <out.txt
}
expect() { grep -q -- "$1" out.txt || { echo "expected: $1"; exit 1; }; }

logger info
[ $status -eq 0 ] || { echo "info: exit $status"; exit 1; }
expect "Records: 60 stored of 1000000"
# Wine's COM port takes longer over an exchange than a Linux port: the
# clock is known to a few tenths there.
grep -Eq '(\+40\.[0-4]|\+39\.[5-9])[0-9]+ s against UTC' out.txt || { echo "no clock 40 s ahead"; exit 1; }

logger download
[ $status -eq 3 ] || { echo "cut download: exit $status"; exit 1; }
expect "stopped answering at record 25 of 60"
tries=0
while [ "$(readlink -f "$work/meter")" = "$(readlink "$device")" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
point_com7
logger download
[ $status -eq 0 ] || { echo "resumed download: exit $status"; exit 1; }
expect "60 records written"
[ "$(tail -n +2 meter-413.csv | wc -l)" -eq 60 ] || { echo "the CSV does not hold 60 records"; exit 1; }
[ "$(cut -d, -f1 meter-413.csv | tail -n +2 | sort -n | uniq | wc -l)" -eq 60 ] || { echo "a record twice"; exit 1; }
[ "$(grep -vc '^#' meter-413.dat)" -eq 60 ] || { echo "the standard file does not hold 60 records"; exit 1; }
[ "$(head -n 1 meter-413.dat)" = "$(printf '# Community Standard Skyglow Data Format 1.0\r')" ] ||
    { echo "the standard file's first line, with CR LF"; exit 1; }
grep -q '^# Comment: Clock correction: -\(40\.[0-4]\|39\.[5-9]\)' meter-413.dat || { echo "no correction in the header"; exit 1; }

logger set-clock
[ $status -eq 0 ] || { echo "set-clock: exit $status"; exit 1; }
grep -Eq 'now [+-]0\.[0-9]{3} s' out.txt || { echo "the clock is not right after setting it"; exit 1; }

logger erase
[ $status -eq 4 ] || { echo "an erase without --yes and no one to ask: exit $status"; exit 1; }
logger erase --yes
[ $status -eq 0 ] || { echo "erase: exit $status"; exit 1; }
expect "the meter holds 0 records"
echo "the logger downloaded, set and erased the meter on COM7"
