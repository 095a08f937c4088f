#!/bin/sh
# Builds the monitor in Release and prints the figures of every benchmark,
# with a short description of the machine they were taken on.
#   bench/run.sh           cycles, week, log growth, start-up (about 10 min)
#   bench/run.sh --idle    the same, then the 10-minute idle run (about 30 min)
#   BUILD=dir bench/run.sh another build folder (default: build-bench)
set -eu
cd "$(dirname "$0")/.."

idle=no
for argument in "$@"; do
  case "$argument" in
    --idle) idle=yes ;;
    *) echo "usage: bench/run.sh [--idle]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh

BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target noxel-bench noxel-plot-bench noxel-series-bench noxel-logger-bench -j2

runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"

# What the figures depend on: the processor, and where the log and the lock
# files of serial programs live (the monitor only looks for other programs'
# lock files at every open of the port).
filesystem_of() { df -T "$1" 2>/dev/null | awk 'NR == 2 { print $2 }'; }
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "$(awk '/MemTotal/ { printf "%d GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "         log folder ${TMPDIR:-/tmp} on $(filesystem_of "${TMPDIR:-/tmp}")," \
  "port lock files /var/lock on $(filesystem_of /var/lock), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

bench="$BUILD/bench/noxel-bench"

# A standard Debian install keeps /run, and with it the lock files, on a tmpfs;
# a container may keep it on its disk. With root, the figures that could
# depend on it are taken once more as on a standard install, in a private
# mount namespace.
also_as_on_standard_install() {
  if [ "$(filesystem_of /run/lock)" != tmpfs ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    echo
    echo "once more with /run/lock on a tmpfs of its own, as on a standard install:"
    unshare --mount sh -c 'mount -t tmpfs -o mode=1777 tmpfs /run/lock && exec "$@"' sh "$bench" "$@"
  fi
}

"$bench" cycles
also_as_on_standard_install cycles
"$bench" week
"$bench" loggrowth
"$bench" network
"$bench" startup
# The plot on a 4-week station log beside pandas + matplotlib (matplotlib
# only for this figure: python3-matplotlib), and with --site and
# --export=csv beside the plot without.
"$BUILD/bench/noxel-plot-bench"
"$BUILD/bench/noxel-series-bench"
# The logging meter's download against the 115,200-baud line (about 3 min).
"$BUILD/bench/noxel-logger-bench"
if [ "$idle" = yes ]; then
  "$bench" idle --minutes=10
  also_as_on_standard_install idle --minutes=10
fi
