#!/bin/sh
# Installs what is missing, builds, and starts the monitor. With a meter
# plugged in (or a port given as the first argument) it reads the meter;
# otherwise it starts the simulated meter on a pseudo-terminal and reads
# that, so the monitor can be seen at work without owning a meter.
#   scripts/run-monitor.sh                  simulated meter, passing clouds
#   scripts/run-monitor.sh /dev/ttyUSB0     a real meter
#   SCENARIO=steady scripts/run-monitor.sh  another simulated sky
# It builds only the two programs it runs, in Release, in a folder of its
# own (build-run), so a first start on a fresh machine takes about a minute
# and a half rather than the whole test suite's build.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

./scripts/install-deps.sh --run

BUILD=build-run
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
echo "Building the monitor and the simulated meter in $BUILD ..."
# shellcheck disable=SC2086 # $launcher is one option or none
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher \
  -DNOXEL_BUILD_TESTS=OFF -DNOXEL_BUILD_BENCH=OFF -DNOXEL_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target noxel-zenitor noxel-meter-sim noxel_alarm_sounds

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

echo "The log of this run: $work/<start date and time>.csv (one line per reading)."
cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen: run without one and print each reading as it is logged. The
  # log is only peeked at between readings: a program that kept it open
  # would make the monitor's next append fail.
  echo "No display found: running without a window; readings follow (Ctrl+C ends)."
  started=$(date +%s)
  QT_QPA_PLATFORM=offscreen "$top/$BUILD/src/app/noxel-zenitor" -c="$port" &
  monitor_pid=$!
  trap 'kill $monitor_pid 2>/dev/null; cleanup' EXIT INT TERM
  shown=0
  while kill -0 "$monitor_pid" 2>/dev/null; do
    sleep 2
    log=$(find . -maxdepth 1 -name '*.csv' -newermt "@$((started - 1))" | sort | tail -n 1)
    [ -n "$log" ] || continue
    lines=$(wc -l <"$log")
    if [ "$lines" -gt "$shown" ]; then
      tail -n +"$((shown + 1))" "$log" | head -n "$((lines - shown))" | tr -d '\r'
      shown=$lines
    fi
  done
else
  echo "Close the window, or press Ctrl+C here, to stop."
  "$top/$BUILD/src/app/noxel-zenitor" -c="$port"
fi
