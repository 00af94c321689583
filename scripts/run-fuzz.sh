#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets with the `fuzz` preset (clang)
# and runs each target found for a fixed time from its seed corpus in
# fuzz/corpus/<name>/. New inputs go to a scratch corpus under the build
# folder, never into the repository. Exits non-zero on any finding; crash
# inputs are left in build/fuzz/artifacts/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds per target, after its seeds are replayed: 15 each keeps CI within
# its budget on two cores (long runs are recorded in fuzz/README.md).
# FUZZ_SECONDS, when set, is the time of every target.
default_seconds=15
declare -A fuzz_seconds=()
# Dictionaries, by name; targets not listed run without one.
declare -A fuzz_dicts=(
  [staff]=fuzz/runs/runs.dict
  [title]=fuzz/runs/runs.dict
  [vcdiff]=fuzz/disc/vcdiff.dict
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target veltharion_fuzzers -j "${FUZZ_JOBS:-8}"

build=build/fuzz
shopt -s nullglob
targets=("$build"/fuzzers/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "run-fuzz: no fuzz targets built" >&2
  exit 1
fi

# One target per core at a time: each still runs its own time, and the whole
# takes about a core's share of it.
parallel=${FUZZ_PARALLEL:-$(nproc)}
run_target() {
  local target=$1 name seconds seeds work artifacts log
  name=$(basename "$target")
  name=${name#fuzz_}
  seconds=${FUZZ_SECONDS:-${fuzz_seconds[$name]:-$default_seconds}}
  # Absolute paths throughout, so the log and artifacts land where they should.
  seeds=$PWD/fuzz/corpus/$name
  work=$PWD/$build/corpus/$name
  artifacts=$PWD/$build/artifacts/$name
  log=$PWD/$build/logs/$name.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  local inputs=("$work") flags=()
  [ -d "$seeds" ] && inputs+=("$seeds")
  [ -n "${fuzz_dicts[$name]:-}" ] && flags+=("-dict=$PWD/${fuzz_dicts[$name]}")
  # The fuzzer's progress goes to the log; its closing statistics, and the
  # whole log on a finding, to the console, one target's lines together.
  if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${flags[@]}" "${inputs[@]}" >"$log" 2>&1; then
    { echo "== fuzz_$name for ${seconds}s"
      grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$log" || true
    } >"$log.summary"
  else
    { echo "== fuzz_$name for ${seconds}s: FINDING"; tail -n 200 "$log"; } >"$log.summary"
    return 1
  fi
}

declare -A pids=()
failed=()
finish_one() {
  local pid name
  wait -n -p pid || true
  name=${pids[$pid]}
  unset "pids[$pid]"
  cat "$build/logs/$name.log.summary"
  grep -q ': FINDING$' "$build/logs/$name.log.summary" && failed+=("$name")
  return 0
}
for target in "${targets[@]}"; do
  while ((${#pids[@]} >= parallel)); do finish_one; done
  name=$(basename "$target")
  run_target "$target" &
  pids[$!]=${name#fuzz_}
done
while ((${#pids[@]})); do finish_one; done

if ((${#failed[@]})); then
  echo "run-fuzz: findings in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "run-fuzz: all targets clean"
