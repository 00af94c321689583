#!/usr/bin/env bash
# Cross-builds libspng for Windows as a static library from Debian's source
# package of the version the Linux build uses, into DEPS/prefix. Called once
# by the Windows configure step; a later build finds DEPS/prefix and skips it.
#   build-windows-deps.sh DEPS TOOLCHAIN_FILE
set -euo pipefail
deps=$1
toolchain=$2
mkdir -p "$deps/src"
deps=$(cd "$deps" && pwd)

# The version of the Linux build's libspng-dev, else the archive's candidate.
version=$(dpkg-query -W -f='${Version}' libspng-dev 2>/dev/null || true)
[ -n "$version" ] || version=$(apt-cache policy libspng-dev | awk '/Candidate:/ {print $2}')
upstream=${version%-*}
upstream=${upstream#*:}
dsc="libspng_${version#*:}.dsc"
orig="libspng_${upstream}.orig.tar.gz"

cd "$deps/src"
if [ ! -f "$dsc" ] || [ ! -f "$orig" ]; then
  # Needs deb-src entries (scripts/install-windows-deps.sh adds them).
  apt-get source --download-only "libspng=$version"
fi
# The tarball as the .dsc names it.
want=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && $3 == f {print $1}' \
  f="$orig" "$dsc")
have=$(sha256sum "$orig" | cut -d' ' -f1)
if [ -z "$want" ] || [ "$want" != "$have" ]; then
  echo "build-windows-deps: $orig does not match the checksum in $dsc" >&2
  exit 1
fi

rm -rf "libspng-$upstream" build
tar xzf "$orig"
# Debian's patches, when the package has any.
debian_tar=$(ls libspng_"${version#*:}".debian.tar.* 2>/dev/null | head -1 || true)
if [ -n "$debian_tar" ]; then
  tar xf "$debian_tar" -C "libspng-$upstream"
  if [ -f "libspng-$upstream/debian/patches/series" ]; then
    while read -r patch; do
      [ -n "$patch" ] && [ "${patch#\#}" = "$patch" ] || continue
      patch -d "libspng-$upstream" -p1 <"libspng-$upstream/debian/patches/$patch"
    done <"libspng-$upstream/debian/patches/series"
  fi
fi

# Its CMake file needs the shared target configured (SPNG_SHARED=OFF fails
# in 0.7.3); only the static one is built and kept.
cmake -S "libspng-$upstream" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_EXAMPLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >/dev/null
cmake --build build --target spng_static
mkdir -p "$deps/prefix/lib" "$deps/prefix/include"
cp build/libspng_static.a "$deps/prefix/lib/"
cp "libspng-$upstream/spng/spng.h" "$deps/prefix/include/"

# The name and flags the Linux build's pkg-config module has.
mkdir -p "$deps/prefix/lib/pkgconfig"
cat >"$deps/prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$deps/prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static, for Windows)
Version: $upstream
Libs: -L\${libdir} -lspng_static -L/usr/x86_64-w64-mingw32/lib -lz
Cflags: -I\${includedir} -DSPNG_STATIC
PC
echo "libspng $version built into $deps/prefix"
