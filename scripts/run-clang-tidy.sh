#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over src/, from a configured
# build's compile commands (default build/dev: cmake --preset dev).
#
#   bash scripts/run-clang-tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure it first" >&2; exit 2; }
# Files of the Windows start-up are built, and checked, by the cross build.
git ls-files 'src/*.cpp' | grep -v '_windows\.cpp$' | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
