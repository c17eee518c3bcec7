#!/usr/bin/env bash
# repeatWithTimeout.sh RUNS SECONDS COMMAND [ARGS...]: runs the command RUNS times in a
# row, each run given SECONDS to end; fails at the first run that fails or hangs,
# naming it. For what must never hang, however rarely: a hang shows as a timeout here,
# not as a suite that never ends.
set -uo pipefail
runs=$1 seconds=$2
shift 2
for ((run = 1; run <= runs; ++run)); do
  output=$(timeout --kill-after=10 "$seconds" "$@" 2>&1)
  status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    printf '%s\n' "$output" | tail -20
    echo "run $run of $runs: no end after $seconds s: $*"
    exit 1
  elif [ $status -ne 0 ]; then
    printf '%s\n' "$output" | tail -20
    echo "run $run of $runs: failed with status $status: $*"
    exit 1
  fi
done
echo "$runs runs in a row, each within $seconds s: $*"
