#!/usr/bin/env bash
# Builds zlib and libspng for WebAssembly with Debian's emcc, as static
# libraries, from Debian's source packages of pinned versions, each checked
# against the checksums its .dsc names, into DEPS/prefix. Called once by the
# web configure step; a later build finds DEPS/prefix and skips it.
#   build-web-deps.sh DEPS
# Emscripten's own ports would download their sources and fail here.
set -euo pipefail
deps=$1
mkdir -p "$deps/src"
deps=$(cd "$deps" && pwd)

# The versions bookworm's main archive carries (the security archive's
# zlib source was not to be had in a trial).
zlib_version=1:1.2.13.dfsg-1
spng_version=0.7.3-3

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
flags=(-O2)

# Fetches the source package NAME=VERSION into $deps/src, checks every file
# of its .dsc and unpacks it into $deps/src/NAME; prints that folder.
fetch() {
  local name=$1 version=$2
  local plain=${version#*:}
  local dsc="${name}_${plain}.dsc"
  (
    cd "$deps/src"
    if [ ! -f "$dsc" ]; then
      # Needs deb-src entries (scripts/install-web-deps.sh adds them).
      apt-get source --download-only "$name=$version" >/dev/null
    fi
    awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on {print $1 "  " $3}' "$dsc" \
      >"$name.sha256"
    if [ ! -s "$name.sha256" ] || ! sha256sum --quiet -c "$name.sha256" >&2; then
      echo "build-web-deps: the files of $dsc do not match its checksums" >&2
      exit 1
    fi
    rm -rf "$name"
    dpkg-source --no-check -x "$dsc" "$name" >/dev/null
  )
  echo "$deps/src/$name"
}

zlib_src=$(fetch zlib "$zlib_version")
spng_src=$(fetch libspng "$spng_version")

mkdir -p "$deps/prefix/lib" "$deps/prefix/include" "$deps/build"
cd "$deps/build"
rm -f ./*.o

# zlib: its library sources, without the gz* file functions' configure step.
zlib_files=(adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate
  inftrees trees uncompr zutil)
for f in "${zlib_files[@]}"; do
  emcc "${flags[@]}" -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$zlib_src/$f.c" -o "zlib_$f.o"
done
emar rcs "$deps/prefix/lib/libz.a" zlib_*.o
cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$deps/prefix/include/"

# libspng: one source file.
emcc "${flags[@]}" -DSPNG_STATIC -DSPNG_DISABLE_OPT -I"$deps/prefix/include" -c "$spng_src/spng/spng.c" -o spng.o
emar rcs "$deps/prefix/lib/libspng.a" spng.o
cp "$spng_src/spng/spng.h" "$deps/prefix/include/"

# The name the native build's pkg-config module has.
mkdir -p "$deps/prefix/lib/pkgconfig"
cat >"$deps/prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$deps/prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static, for WebAssembly)
Version: ${spng_version%-*}
Libs: -L\${libdir} -lspng -lz
Cflags: -I\${includedir} -DSPNG_STATIC
PC

echo "zlib $zlib_version and libspng $spng_version built for WebAssembly into $deps/prefix"
