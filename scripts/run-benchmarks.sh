#!/usr/bin/env bash
# Runs every benchmark executable under a build folder, each case for at least
# the given time, and stops at the first one that fails or reports an error
# (a case that cannot run says "ERROR OCCURRED", which alone exits 0).
#   run-benchmarks.sh <build folder> <least seconds per case>
# They run in the build folder, where the compiler ran: a source path in
# __FILE__ is relative to there when ccache rewrites paths (CCACHE_BASEDIR).
set -uo pipefail
cd "$1" || exit 1
min_time=$2
output=last-benchmark.txt
for benchmark in $(find . -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $benchmark"
  "$benchmark" --benchmark_min_time="$min_time" 2>&1 | tee "$output"
  if [ "${PIPESTATUS[0]}" != 0 ] || grep -q 'ERROR OCCURRED' "$output"; then
    echo "FAILED: $benchmark"
    exit 1
  fi
done
