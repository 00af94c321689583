#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets with the `fuzz` preset (clang)
# and runs each target found for a fixed time from its seed corpus in
# fuzz/corpus/<name>/. New inputs go to a scratch corpus under the build
# folder, never into the repository. Exits non-zero on any finding; crash
# inputs are left in build/fuzz/artifacts/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds per target, by name (fuzz_<name>); targets not listed get the default.
declare -A fuzz_seconds=(
  [prs]=60
  [staff]=60
  [title]=60
  [tiles]=60
)
# Dictionaries, by name; targets not listed run without one.
declare -A fuzz_dicts=(
  [staff]=fuzz/runs/runs.dict
  [title]=fuzz/runs/runs.dict
)
default_seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target veltharion_fuzzers -j "${FUZZ_JOBS:-8}"

build=build/fuzz
shopt -s nullglob
targets=("$build"/fuzzers/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "run-fuzz: no fuzz targets built" >&2
  exit 1
fi

failed=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  name=${name#fuzz_}
  seconds=${fuzz_seconds[$name]:-$default_seconds}
  seeds=fuzz/corpus/$name
  work=$build/corpus/$name
  # Absolute: the whole-run targets write from a temporary working folder.
  artifacts=$PWD/$build/artifacts/$name
  mkdir -p "$work" "$artifacts"
  inputs=("$work")
  [ -d "$seeds" ] && inputs+=("$seeds")
  flags=()
  [ -n "${fuzz_dicts[$name]:-}" ] && flags+=("-dict=${fuzz_dicts[$name]}")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${flags[@]}" "${inputs[@]}"; then
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "run-fuzz: findings in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "run-fuzz: all targets clean"
