#!/usr/bin/env bash
# sameOutput.sh COMMAND... -- OTHER_COMMAND...: both commands must succeed and print the
# same lines (stderr aside); the differing lines are shown when they do not. Line ends are
# compared without their carriage returns: a Windows program's end in CR LF.
set -euo pipefail
first=() second=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do first+=("$1"); shift; done
[ $# -gt 0 ] || { echo "usage: $0 COMMAND... -- OTHER_COMMAND..."; exit 2; }
shift
second=("$@")
a=$(mktemp) b=$(mktemp)
trap 'rm -f "$a" "$b"' EXIT
"${first[@]}" | tr -d '\r' >"$a"
"${second[@]}" | tr -d '\r' >"$b"
if ! diff "$a" "$b"; then
  echo "$(diff "$a" "$b" | grep -c '^<') of $(wc -l <"$a") lines differ"
  exit 1
fi
echo "the same $(wc -l <"$a") lines from both"
