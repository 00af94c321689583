#!/usr/bin/env bash
# Installs what the Windows cross build, its packages (NSIS; icoutils reads
# the .exe's resources back) and its Wine test run need, from Debian's own
# archive, and fetches the libspng source package the cross build compiles
# (into build/windows-deps/src, kept between builds).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 dpkg-dev nsis icoutils
  cmake ninja-build g++ libgtest-dev libcli11-dev libspng-dev zlib1g-dev
  python3 python3-pil xorriso
)

source scripts/apt-common.sh
find_missing "${packages[@]}"
add_source_entries
install_missing
