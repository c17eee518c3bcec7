#!/usr/bin/env bash
# Runs the digest tool with 1, 2, 4, 8 and 15 threads; every run must print the same
# digest and be granted the threads asked for.
set -euo pipefail
tool=("$@")  # the program, after the program that runs it, if any (Wine)
first=""
for threads in 1 2 4 8 15; do
  if [ "$threads" -lt 4 ]; then
    line=$(OMP_THREAD_LIMIT=$threads "${tool[@]}")
  else
    line=$(OMP_NUM_THREADS=$threads "${tool[@]}")
  fi
  read -r digest granted <<<"$line"
  echo "threads $threads: granted $granted, digest $digest"
  if [ "$granted" -ne "$threads" ]; then echo "expected $threads threads"; exit 1; fi
  if [ -z "$first" ]; then first=$digest; elif [ "$digest" != "$first" ]; then echo "digest differs"; exit 1; fi
done
