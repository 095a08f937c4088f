#!/bin/sh
# The programs as a Windows user has them, from the folder the installer and
# the zip are made of, under Wine with nothing set in the prefix's
# environment: noxel-zenitor.exe on COM12 onto the Linux simulated meter, on
# Windows' own platform on a display of Xvfb (a user has a desktop),
# serving on loopback, until its log holds readings; the page and Alpaca
# asked from the Linux side; a second monitor on its port refused in words;
# then noxel-zenitor-plot.exe, started from cmd
# and under a pipe, prints its help and version, draws that log, sums it up
# and exports it, with the same numbers as the Linux plot tool gives for it
# where one is named. (Wine has no PowerShell.)
#   windows_program.sh SIM WINE PROGRAM-FOLDER [LINUX-PLOT]
set -eu
sim=$1 wine=$2 programs=$3 linux_plot=${4-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
monitor_pid="" xvfb_pid=""
# The monitor is ended the Windows way; the wrapper then ends the meter.
stop_monitor() {
    "$wine" taskkill /f /im noxel-zenitor.exe >/dev/null 2>&1 || true
    wait $monitor_pid 2>/dev/null || true
    monitor_pid=""
}
# What the test found is its status: nothing in the clean-up may change it.
clean_up() {
    status=$?
    set +e
    [ -n "$monitor_pid" ] && stop_monitor
    [ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null && wait $xvfb_pid 2>/dev/null
    rm -rf "$work"
    exit $status
}
trap clean_up EXIT
# Only the package's own DLLs, and none of the variables earlier tests set.
unset WINEPATH
for variable in QT_QPA_PLATFORM QT_QPA_FONTDIR QT_PLUGIN_PATH; do
    "$wine" reg delete 'HKCU\Environment' /v $variable /f >/dev/null 2>&1 || true
done
display=:$((100 + ($$ + 50) % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"

monitor=$programs/noxel-zenitor.exe
plot=$programs/noxel-zenitor-plot.exe
port=$((20000 + $$ % 10000))
cd "$work"
sh "$here/../support/withsimulatedmeter.sh" "$sim" "$wine" COM12 . \
    "$monitor" -c=COM12 --serve=127.0.0.1:$port >monitor.out 2>&1 &
monitor_pid=$!
# The header and three readings, two seconds apart: well within a minute.
log="" lines=0 n=0
while [ $n -lt 120 ]; do
    sleep 0.5
    n=$((n + 1))
    log=$(ls -- *.csv 2>/dev/null | head -n 1)
    [ -n "$log" ] && lines=$(wc -l <"$log") && [ "$lines" -ge 4 ] && break
done
[ "$lines" -ge 4 ] || { echo "no readings logged"; cat monitor.out; exit 1; }
head -c 23 "$log" | od -c | head -n 2
[ "$(head -n 1 "$log")" = "$(printf 'Date Time, mpsas, CSF\r')" ] || { echo "header without CR LF"; exit 1; }

# From the Linux side, over loopback.
curl -sf --max-time 10 "http://127.0.0.1:$port/" | grep -q '<html' || { echo "no page"; exit 1; }
versions=$(curl -sf --max-time 10 "http://127.0.0.1:$port/management/apiversions")
echo "Alpaca: $versions"
echo "$versions" | grep -q '"Value":\[1\]' || { echo "no Alpaca"; exit 1; }
issafe=$(curl -sf --max-time 10 "http://127.0.0.1:$port/api/v1/safetymonitor/0/issafe?ClientID=1&ClientTransactionID=2")
echo "issafe: $issafe"
echo "$issafe" | grep -q '"ErrorNumber":0' || { echo "no safety monitor"; exit 1; }

# A second monitor on the same port says why it cannot start, in words,
# and exits 2; --version prints.
status=0
timeout 120 "$wine" "$monitor" -c=COM12 --serve=127.0.0.1:$port >second.out 2>&1 || status=$?
cat second.out
[ "$status" = 2 ] || { echo "the second monitor exited $status, not 2"; exit 1; }
grep -q "cannot listen on 127.0.0.1:$port: Address already in use" second.out ||
    { echo "no reason in words"; exit 1; }
timeout 120 "$wine" "$monitor" --version | grep -q '^noxel-zenitor ' || { echo "no version"; exit 1; }

stop_monitor

# The plot tool on the log the Windows monitor wrote, bounded in time: a
# tool that cannot start must fail here, not wait.
cp "$log" night.csv
plot_in_cmd() { timeout 120 "$wine" cmd /c "$(winepath_of "$plot")" "$@"; }
winepath_of() { printf 'Z:%s' "$1" | tr / '\\'; }
plot_in_cmd --version >version.txt
grep -q '^noxel-zenitor-plot ' version.txt || { echo "no version in cmd"; cat version.txt; exit 1; }
plot_in_cmd --help | grep -q 'Usage' || { echo "no help in cmd"; exit 1; }
# With a site and a zone: the sun and the moon through libnova, the zone
# through Windows' own zone names. Under a pipe, as a script reads it.
site="--site=50.11,8.68,110 --tz=Europe/Berlin"
timeout 120 "$wine" "$plot" night.csv -o night.png --size=800x400 $site --summary=json | cat >summary.json
[ -s night.png ] || { echo "no plot"; exit 1; }
file night.png | grep -q 'PNG image data, 800 x 400' || { echo "not an 800x400 PNG"; file night.png; exit 1; }
tr -d '\r' <summary.json >windows-summary.json
cat windows-summary.json
grep -q '"median_mpsas"' windows-summary.json || { echo "no summary"; exit 1; }
plot_in_cmd night.csv --export=csv -o night-export.csv
[ -s night-export.csv ] || { echo "no export"; exit 1; }
if [ -n "$linux_plot" ]; then
    QT_QPA_PLATFORM=offscreen "$linux_plot" night.csv -o linux.png --size=800x400 $site --summary=json >linux-summary.json
    diff -u linux-summary.json windows-summary.json
fi
