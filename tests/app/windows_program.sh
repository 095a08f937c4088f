#!/bin/sh
# noxel-zenitor.exe as an observer starts it on Windows, under Wine: on COM12
# onto the Linux simulated meter, serving on loopback, until its log holds
# readings; the page and Alpaca asked from the Linux side; then
# noxel-zenitor-plot.exe draws that log and sums it up, with the same
# numbers as the Linux plot tool gives for it where one is named.
#   windows_program.sh SIM WINE MONITOR.exe PLOT.exe [LINUX-PLOT]
set -eu
sim=$1 wine=$2 monitor=$3 plot=$4 linux_plot=${5-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
monitor_pid=""
# The monitor is ended the Windows way; the wrapper then ends the meter.
stop_monitor() {
    "$wine" taskkill /f /im noxel-zenitor.exe >/dev/null 2>&1 || true
    wait $monitor_pid 2>/dev/null || true
    monitor_pid=""
}
trap '[ -n "$monitor_pid" ] && stop_monitor; rm -rf "$work"' EXIT
# Wine hands no QT_ variable of the Linux environment to a Windows program:
# the offscreen platform and its fonts are set the Windows way.
"$wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null 2>&1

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

stop_monitor

# The plot tool on the log the Windows monitor wrote.
cp "$log" night.csv
# With a site and a zone: the sun and the moon through libnova, the zone
# through Windows' own zone names.
site="--site=50.11,8.68,110 --tz=Europe/Berlin"
"$wine" "$plot" night.csv -o night.png --size=800x400 $site --summary=json >summary.json
[ -s night.png ] || { echo "no plot"; exit 1; }
tr -d '\r' <summary.json >windows-summary.json
cat windows-summary.json
grep -q '"median_mpsas"' windows-summary.json || { echo "no summary"; exit 1; }
if [ -n "$linux_plot" ]; then
    QT_QPA_PLATFORM=offscreen "$linux_plot" night.csv -o linux.png --size=800x400 $site --summary=json >linux-summary.json
    diff -u linux-summary.json windows-summary.json
fi
