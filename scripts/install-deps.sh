#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build the project, and with
# --dev also what the tests, the clang presets, fuzzing, the benchmarks and
# the .deb need. Only Debian's own packages are used; nothing is done when
# they are there already.
#
#   bash scripts/install-deps.sh         the build (and the demo)
#   bash scripts/install-deps.sh --dev   and the developer and CI extras
set -euo pipefail

dev=0
case "${1-}" in
'') ;;
--dev) dev=1 ;;
*)
  echo "usage: $0 [--dev]" >&2
  exit 2
  ;;
esac

# The build: the compiler, CMake, the program's own libraries and help2man
# for its manual page.
packages=(
  cmake ninja-build make g++ pkg-config help2man
  libcli11-dev
  libspng-dev libstb-dev
)

# The extras: clang, its sanitizer runtimes, clang-format and clang-tidy;
# GoogleTest, Google Benchmark and zlib (a benchmark yardstick); Python with
# Pillow, xorriso, valgrind and xdelta3 for the tests; dpkg-shlibdeps and
# file for the .deb; the locales the locale tests run in.
dev_packages=(
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libbenchmark-dev zlib1g-dev
  python3 python3-pil xorriso valgrind xdelta3
  dpkg-dev file
  locales
)
((dev)) && packages+=("${dev_packages[@]}")

source "$(dirname "$0")/apt-common.sh"
find_missing "${packages[@]}"
install_missing

((dev)) || exit 0

# Japanese locales, as "name charmap" lines of /etc/locale.gen. Generating
# one takes a while, so only the missing ones are made (--keep-existing).
wanted=("ja_JP.UTF-8 UTF-8" "ja_JP.EUC-JP EUC-JP")
normal() { tr -d '_-' | tr '[:upper:]' '[:lower:]'; } # as `locale -a` spells them
have=$(locale -a 2>/dev/null | normal)
generate=0
for entry in "${wanted[@]}"; do
  name=${entry%% *}
  grep -qx "$(normal <<<"$name")" <<<"$have" && continue
  generate=1
  if ! grep -qx "$entry" /etc/locale.gen; then
    # Enable the commented entry, or add it.
    "${sudo_cmd[@]}" sed -i "s/^# *$entry\$/$entry/" /etc/locale.gen
    grep -qx "$entry" /etc/locale.gen || echo "$entry" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
done
if ((generate)); then
  echo "generating locales: ${wanted[*]%% *}"
  "${sudo_cmd[@]}" locale-gen --keep-existing
fi
