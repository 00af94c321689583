#!/usr/bin/env bash
# Instructions per decoded byte of dec_prs and check_prs on a screen (smooth
# unless one of smooth, noisy, random, flat is named), counted by callgrind:
# unlike times, these repeat on a busy machine. Build first with
#   cmake --preset bench && cmake --build --preset bench --target prs_instructions
set -euo pipefail
cd "$(dirname "$0")/.."
prog=build/bench/bench/prs_instructions
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for routine in dec check; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$routine" \
    --toggle-collect="${routine}_prs*" "$prog" "$routine" "${1:-smooth}" >/dev/null 2>&1
  ir=$(awk '/^summary:/ {print $2}' "$out/$routine")
  awk -v r="${routine}_prs" -v ir="$ir" 'BEGIN { printf "%-10s %10d instructions, %.3f per decoded byte\n", r, ir, ir / 262144 }'
done
