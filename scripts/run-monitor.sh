#!/bin/sh
# Installs what is missing, builds, and starts the monitor. With a meter
# plugged in (or a port given as the first argument) it reads the meter;
# otherwise it starts the simulated meter on a pseudo-terminal and reads
# that, so the monitor can be seen at work without owning a meter.
#   scripts/run-monitor.sh                  simulated meter, passing clouds
#   scripts/run-monitor.sh /dev/ttyUSB0     a real meter
#   SCENARIO=steady scripts/run-monitor.sh  another simulated sky
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

./scripts/install-deps.sh

BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2

# The monitor writes its log into its working folder and finds the alarm
# sounds there.
work="$top/$BUILD/monitor"
mkdir -p "$work"
cp "$top/$BUILD/share/noxel-zenitor/"*.wav "$work/"

port="${1:-}"
if [ -z "$port" ]; then
  for candidate in /dev/serial/by-id/*; do
    [ -e "$candidate" ] && port="$candidate" && break
  done
fi

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ -z "$port" ]; then
  port="$work/simulated-meter"
  "$top/$BUILD/sim/noxel-meter-sim" --scenario="${SCENARIO:-clouds}" --link="$port" >/dev/null &
  sim_pid=$!
  while [ ! -e "$port" ]; do sleep 0.1; done
  echo "Simulated meter on $port"
else
  echo "Meter on $port"
fi

cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen: run without one and show the readings as they are logged.
  echo "No display found: running without a window; readings follow (Ctrl+C ends)."
  before=$(ls -1 *.csv 2>/dev/null | wc -l)
  QT_QPA_PLATFORM=offscreen "$top/$BUILD/src/app/noxel-zenitor" -c="$port" &
  monitor_pid=$!
  trap 'kill $monitor_pid 2>/dev/null; cleanup' EXIT INT TERM
  while [ "$(ls -1 *.csv 2>/dev/null | wc -l)" -le "$before" ]; do sleep 0.2; done
  tail -n +1 -f "$(ls -1t *.csv | head -n 1)" &
  wait $monitor_pid
else
  "$top/$BUILD/src/app/noxel-zenitor" -c="$port"
fi
