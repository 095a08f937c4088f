#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz and runs each one on
# a temporary copy of its seed corpus. Fails on any crash, sanitizer report,
# broken invariant or input that takes longer than a second.
#
#   fuzz/run.sh 60                 each target for 60 seconds
#   fuzz/run.sh -runs=10000000     each target for ten million executions
set -eu

usage() {
  echo "usage: $0 <seconds-per-target> | -runs=<executions-per-target>" >&2
  exit 2
}

[ $# -eq 1 ] || usage
case "$1" in
  -runs=*[!0-9]* | -runs=) usage ;;
  -runs=*) limit="$1" ;;
  *[!0-9]* | "") usage ;;
  *) limit="-max_total_time=$1" ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
# NOXEL_WARNINGS_AS_ERRORS=ON in the environment (as CI sets it) makes any
# warning in the targets an error.
CXX="${CXX:-clang++-14}" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOXEL_BUILD_FUZZERS=ON -DNOXEL_BUILD_TESTS=OFF -DNOXEL_BUILD_BENCH=OFF \
  -DNOXEL_WARNINGS_AS_ERRORS="${NOXEL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" --target noxel_fuzzers -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Longest inputs: a reply line, a number text just past the 255-character
# limit plus the region byte, a double plus the separator byte, a few
# requests with their parameters.
max_len() {
  case "$1" in
    fuzz_replyfields) echo 512 ;;
    fuzz_lenientparse) echo 300 ;;
    fuzz_numberformat) echo 9 ;;
    fuzz_answers) echo 1024 ;;
  esac
}

failed=""
for target in fuzz_replyfields fuzz_lenientparse fuzz_numberformat fuzz_answers; do
  corpus="$work/$target"
  mkdir "$corpus"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  log="$work/$target.log"
  echo "== $target ($limit)"
  if "$build/fuzz/$target" "$corpus" $limit -timeout=1 -max_len="$(max_len "$target")" \
       -print_final_stats=1 -artifact_prefix="$work/$target-" >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$log" || true
  else
    tail -n 40 "$log"
    mkdir -p "$build/artifacts"
    cp "$work/$target-"* "$build/artifacts/" 2>/dev/null || true
    echo "!! $target failed; artifacts in $build/artifacts" >&2
    failed="$failed $target"
  fi
done

if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
echo "all fuzz targets passed"
