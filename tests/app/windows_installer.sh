#!/bin/sh
# The installer as a Windows user meets it, in a fresh Wine prefix of its own
# (and a home folder of its own, where that prefix's Documents folder
# lies): a silent install into Program Files; the Start menu's shortcut,
# started, runs the monitor in Documents\Noxel Zenitor on the simulated
# meter (the one USB serial port, COM9), on a display of Xvfb, until its log holds
# readings; a second silent install over the running monitor closes it and
# replaces it; a silent uninstall while the monitor runs again closes it
# and removes the program and the Start menu's entries, and leaves the log.
#   windows_installer.sh SIM WINE SETUP.exe
set -eu
sim=$1 wine=$2 setup=$3
wineserver=$(dirname "$wine")/wineserver
work=$(mktemp -d)
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH
mkdir -p "$HOME" "$WINEPREFIX"
sim_pid=""
xvfb_pid=""
# What the test found is its status: a clean-up step that fails (a peer
# already gone, a file Wine still holds) must not become it.
clean_up() {
    status=$?
    set +e
    [ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null
    "$wineserver" -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
    exit $status
}
trap clean_up EXIT
# The installed program has only Windows' own platform, as a user's
# machine: it runs on a display of its own (Xvfb).
display=:$((100 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
"$wine" wineboot -i >/dev/null 2>&1

drive_c=$WINEPREFIX/drive_c
program_dir="$drive_c/Program Files/Noxel Zenitor"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Noxel Zenitor"
shortcut="$menu/Noxel Zenitor.lnk"

echo "== silent install"
"$wine" "$setup" /S
for f in noxel-zenitor.exe noxel-zenitor-plot.exe noxel-zenitor-start.exe uninstall.exe \
    sounds/cloudalarm.wav sounds/clearalarm.wav platforms/qwindows.dll platforms/qoffscreen.dll \
    fonts/DejaVuSans.ttf README.html Qt6Core.dll; do
    [ -e "$program_dir/$f" ] || { echo "not installed: $f"; ls -R "$program_dir"; exit 1; }
done
for entry in "Noxel Zenitor" "Noxel Zenitor logs" "Noxel Zenitor README" "Uninstall Noxel Zenitor"; do
    [ -e "$menu/$entry.lnk" ] || { echo "no Start menu entry \"$entry\""; ls "$menu"; exit 1; }
done
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Noxel Zenitor' /v DisplayName |
    grep -q 'Noxel Zenitor' || { echo "not in Apps & features"; exit 1; }

echo "== the Start menu's shortcut"
"$sim" --scenario=steady --link="$work/meter" >"$work/sim.out" 2>&1 &
sim_pid=$!
n=0
while [ ! -e "$work/meter" ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
# The meter as a USB serial adapter Windows lists (FTDI's driver names its
# device \Device\VCP0): the launcher, given no port, passes that one.
ln -sfn "$(readlink -f "$work/meter")" "$WINEPREFIX/dosdevices/com9"
"$wine" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP0' /d COM9 /f >/dev/null 2>&1
"$wine" start /unix "$shortcut"
documents=$(find "$drive_c/users" -maxdepth 3 -type d -name 'Noxel Zenitor' | head -n 1)
log="" lines=0 n=0
while [ $n -lt 120 ]; do
    sleep 0.5
    n=$((n + 1))
    documents=$(find -L "$drive_c/users" -maxdepth 3 -type d -name 'Noxel Zenitor' 2>/dev/null | head -n 1)
    [ -n "$documents" ] || continue
    log=$(ls "$documents"/*.csv 2>/dev/null | head -n 1)
    [ -n "$log" ] && lines=$(wc -l <"$log") && [ "$lines" -ge 3 ] && break
done
[ "${lines:-0}" -ge 3 ] || { echo "the monitor logged no readings in Documents\\Noxel Zenitor"; exit 1; }
echo "log: $log"
tr -d '\r' <"$log"
[ -e "$documents/cloudalarm.wav" ] && [ -e "$documents/clearalarm.wav" ] || { echo "alarm sounds not copied"; exit 1; }

# The monitor's own process, seen from the Linux side (Wine's tasklist lists
# nothing).
monitor_runs() { pgrep -f 'Noxel Zenitor.noxel-zenitor\.exe' >/dev/null; }
wait_for_monitor() {
    n=0
    while ! monitor_runs && [ $n -lt 120 ]; do sleep 0.25; n=$((n + 1)); done
    monitor_runs || { echo "the monitor did not start"; exit 1; }
}
monitor_runs || { echo "the monitor is not running"; exit 1; }
echo "== silent install over the running monitor"
"$wine" "$setup" /S
monitor_runs && { echo "the running monitor was not closed"; exit 1; }
[ -e "$program_dir/noxel-zenitor.exe" ] || { echo "not installed again"; exit 1; }

"$wine" start /unix "$shortcut"
wait_for_monitor
echo "== silent uninstall while the monitor runs"
"$wine" "$program_dir/uninstall.exe" /S
# The uninstaller runs on from a copy of itself; give it ten seconds.
n=0
while [ -e "$program_dir" ] && [ $n -lt 40 ]; do sleep 0.25; n=$((n + 1)); done
[ ! -e "$program_dir" ] || { echo "left behind:"; ls -R "$program_dir"; exit 1; }
monitor_runs && { echo "the monitor still runs"; exit 1; }
[ ! -e "$menu" ] || { echo "the Start menu's entries are still there"; exit 1; }
if "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Noxel Zenitor' >/dev/null 2>&1; then
    echo "still in Apps & features"
    exit 1
fi
[ -s "$log" ] || { echo "the log went with the program"; exit 1; }
echo "uninstalled; the log stays: $log"
