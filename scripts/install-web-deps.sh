#!/usr/bin/env bash
# Installs what the page's build and tests need, from Debian's own archive:
# emscripten (emcc with its clang and binaryen), node and npm for the tests,
# the headless Chromium that puppeteer-core drives, and the source entries
# that `apt-get source` needs for zlib and libspng. Stops first when the disk
# cannot hold it (about 1.6 GB when nothing is installed yet). Nothing is
# done when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(emscripten chromium-headless-shell python3 xorriso dpkg-dev cmake ninja-build)
# node comes with its own npm in some installs; Debian's npm only when none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

source scripts/apt-common.sh
find_missing "${packages[@]}"

need_mb=300 # the web-deps build, the build folder, node_modules
((${#missing[@]})) && need_mb=$((need_mb + 1600))
free_mb() { df -Pm "$1" | awk 'NR == 2 {print $4}'; }
for where in . /var/cache/apt; do
  [ -d "$where" ] || continue
  have=$(free_mb "$where")
  if [ "$have" -lt "$need_mb" ]; then
    echo "web build: ${need_mb} MB of free disk space needed in $where, only ${have} MB free" >&2
    exit 1
  fi
done

add_source_entries
install_missing
echo "web build: emscripten $(dpkg-query -W -f='${Version}' emscripten)," \
  "chromium-headless-shell $(dpkg-query -W -f='${Version}' chromium-headless-shell)," \
  "node $(node --version)"
