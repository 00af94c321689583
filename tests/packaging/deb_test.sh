#!/usr/bin/env bash
# deb_test.sh CPACK CPACK_CONFIG SCRATCH MAKE_SAMPLE_DISC VERSION MAN_PAGE(ON/OFF)
#
# Builds the .deb, checks its computed Depends and its file list, unpacks it
# (dpkg-deb -x, as dpkg -x does) and runs the unpacked program on the sample
# disc, then reads the unpacked manual page. Exit 77: skipped.
set -euo pipefail
cpack=$1 config=$2 scratch=$3 make_sample_disc=$4 version=$5 man_page=$6

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in "$cpack" dpkg-deb; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool not found (Debian: cmake, dpkg)"
        exit 77
    fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

if ! "$cpack" -G DEB --config "$config" -B pkg >cpack.log 2>&1; then
    cat cpack.log
    fail "cpack failed"
fi
debs=(pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in pkg/: ${debs[*]}"
deb=${debs[0]}

# Depends comes from dpkg-shlibdeps: without it there is no such field.
depends=$(dpkg-deb --field "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libc6 libstdc++6; do
    grep -Fxq "$lib" <<<"$names" || fail "Depends lacks $lib: '$depends'"
done
[ "$(dpkg-deb --field "$deb" Package)" = veltharion-extract ] || fail "wrong Package field"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version is not $version"

# Exactly the program, its documents and its page; no tool or test binary.
dpkg-deb -x "$deb" root
expected="./usr/bin/veltharion-extract
./usr/share/doc/veltharion-extract/LICENSE
./usr/share/doc/veltharion-extract/README.md"
page=./usr/share/man/man1/veltharion-extract.1.gz
if [ "$man_page" = ON ]; then
    expected+=$'\n'"$page"
fi
files=$(cd root && find . ! -type d | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail $'files in the package:\n'"$files"$'\nexpected:\n'"$expected"

# The unpacked program on the sample disc: 14 pictures, all bitmaps.
program=$PWD/root/usr/bin/veltharion-extract
"$make_sample_disc" disc >/dev/null
"$program" --disc disc --out out >run.log 2>&1 || {
    cat run.log
    fail "the unpacked program failed"
}
[ "$(grep -c '^done > out/' run.log)" -eq 14 ] || fail "expected 14 done lines: $(cat run.log)"
for bmp in out/*.BMP; do
    [ "$(head -c 2 "$bmp")" = BM ] || fail "$bmp is no bitmap"
done
[ "$(ls out | wc -l)" -eq 14 ] || fail "expected 14 files in out/: $(ls out)"

if [ "$man_page" != ON ]; then
    echo "skipped the manual page: help2man was missing when the build was configured"
    exit 77
fi

# The page: valid gzip, a man page of section 1 for this version, naming
# every option the unpacked program's --help lists.
gzip -t "root/$page" || fail "the manual page is no valid gzip file"
text=$(gzip -dc "root/$page" | sed 's/\\-/-/g')
grep -q '^\.TH VELTHARION-EXTRACT "1"' <<<"$text" || fail "no .TH line for section 1"
grep -q "$version" <<<"$text" || fail "the page does not name version $version"
options=$("$program" --help | grep -Eo -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
[ -n "$options" ] || fail "--help lists no options"
for option in $options; do
    grep -q -- "$option" <<<"$text" || fail "the page does not mention $option"
done
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "root/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about the page: $warnings"
fi
echo "ok: $deb ($depends)"
