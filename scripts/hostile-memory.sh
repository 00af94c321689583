#!/usr/bin/env bash
# Peak memory of whole runs on the largest legal disc (every staff-roll file at
# or above its 500,000-byte buffer, TITLE.PRG above its 400,000-byte buffer
# with the largest title picture allowed), made by tests/hostile's
# hostile_large_disc. For each run: the heap peak from valgrind's massif
# (exact peak, heap bytes asked for and with the allocator's overhead), the
# allocations live at that peak, and the whole-process peak resident size
# from /usr/bin/time -v. The heap peak must stay within 1.5 MiB; the script
# exits non-zero when it does not. A measurement, not a test: the figures go
# in fuzz/README.md.
#
#   scripts/hostile-memory.sh [BUILD_FOLDER]   (default build/hostile-memory, Release)
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in valgrind ms_print /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "hostile-memory: $tool is missing" >&2; exit 1; }
done

build=${1:-build/hostile-memory}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target veltharion-extract hostile_large_disc >/dev/null
extract=$(realpath "$build/veltharion-extract")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/hostile_large_disc" "$work/disc" >/dev/null
# The runs alone: without TITLE.PRG the title run ends at once; without
# STAFFA.DAT the staff-roll run does.
mkdir -p "$work/staff-only" "$work/title-only"
cp "$work"/disc/STAFF* "$work/staff-only/"
cp "$work/disc/TITLE.PRG" "$work/title-only/"

limit=$((3 * 1024 * 1024 / 2))
status=0

measure() {
  local label=$1 disc=$2
  local out=$work/out-$label
  mkdir -p "$out"
  (cd "$out" && printf 'Q\n' | VELTHARION_DRIVE_Q=$disc valgrind --tool=massif \
      --peak-inaccuracy=0.0 --massif-out-file="$work/massif.$label" "$extract" \
      >/dev/null 2>"$work/valgrind.$label") || true
  rm -f "$out"/*
  local rss
  rss=$(cd "$out" && printf 'Q\n' | VELTHARION_DRIVE_Q=$disc /usr/bin/time -v "$extract" \
      2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}') || true
  local bitmaps
  bitmaps=$(find "$out" -name '*.BMP' | wc -l)
  # The snapshot with the largest heap.
  local peak
  peak=$(awk -F= '
      /^snapshot=/ {s=$2}
      /^mem_heap_B=/ {h=$2}
      /^mem_heap_extra_B=/ {if (h > best) {best=h; extra=$2; snap=s}}
      END {print best, extra, snap}' "$work/massif.$label")
  read -r heap extra snap <<<"$peak"
  printf '%-12s heap peak %9d B (%.3f MiB), with allocator overhead %9d B; peak RSS %6d KiB; %d bitmaps\n' \
    "$label" "$heap" "$(awk -v b="$heap" 'BEGIN {print b / 1048576}')" "$((heap + extra))" \
    "$rss" "$bitmaps"
  if ((heap > limit)); then
    echo "  over the limit of $limit B" >&2
    status=1
  fi
  # Live allocations at the peak, largest first (massif's tree, top levels;
  # a run that fails at once, as the staff-roll run does without its files,
  # exits 255 under both tools).
  ms_print --threshold=1.0 "$work/massif.$label" | awk -v snap="$snap" '
      $1 == snap && NF >= 5 {found=1}
      found && /->/ {print "    " $0; if (++n == 12) exit}' || true
}

measure whole "$work/disc"
measure staff-only "$work/staff-only"
measure title-only "$work/title-only"
exit $status
