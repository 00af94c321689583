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

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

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

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Source entries for the archive the machine already uses, beside its
# binary entries, so that `apt-get source` works.
src_list=/etc/apt/sources.list.d/veltharion-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    sed 's/^Types: deb$/Types: deb-src/' | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  need_update=1
fi

if ((${#missing[@]})) || ((need_update)); then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "web build: emscripten $(dpkg-query -W -f='${Version}' emscripten)," \
  "chromium-headless-shell $(dpkg-query -W -f='${Version}' chromium-headless-shell)," \
  "node $(node --version)"
