#!/usr/bin/env bash
# Rewrites the seeds of the disc-image fuzz targets in fuzz/corpus/{iso,raw,cue}:
# images of the sample disc with every file cut to its first 600 bytes, made
# by xorriso (plain ISO 9660, Rock Ridge, Joliet, both) and framed by
# make_raw_image (Mode 1, Mode 2 Form 1) or here (2,336-byte Mode 2), from
# block 16 on; then the hand-made seeds of make_disc_seeds.
# Needs the fuzz preset's build (build/fuzz) for the tools.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build --preset fuzz --target make_sample_disc make_raw_image make_disc_seeds >/dev/null
build=build/fuzz
corpus=$PWD/fuzz/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$build/make_sample_disc" "$scratch/disc" >/dev/null
for f in "$scratch"/disc/*; do
  truncate -s 600 "$f"
done

# The image from sector 16 on, without xorriso's zero padding at the end.
from_16() { # SECTOR_BYTES IMAGE OUT [FLAG_BYTE]
  local bytes=$1 image=$2 out=$3
  {
    [ $# -ge 4 ] && printf "\\x$4"
    tail -c +$((16 * bytes + 1)) "$image"
  } | python3 -c '
import re
import sys
data = sys.stdin.buffer.read()
keep = len(data.rstrip(b"\0"))
# The Rock Ridge ER entry'"'"'s source text: its one long word blanked,
# keeping its length.
data = re.sub(rb"(?<=PUBLISHER FOR )[A-Z]+(?= SOURCE)", lambda m: b"X" * len(m.group(0)), data)
sys.stdout.buffer.write(data[:keep])' >"$out"
}

rm -rf "$corpus/iso" "$corpus/raw" "$corpus/cue"
mkdir -p "$corpus/iso" "$corpus/raw" "$corpus/cue"
declare -A kinds=([plain]="--norock" [rock]="" [joliet]="-joliet --norock" [joliet_rock]="-joliet")
for kind in "${!kinds[@]}"; do
  # shellcheck disable=SC2086
  xorriso -as mkisofs ${kinds[$kind]} -no-pad -o "$scratch/$kind.iso" "$scratch/disc" 2>/dev/null
  from_16 2048 "$scratch/$kind.iso" "$corpus/iso/sample_$kind"
done
"$build/make_raw_image" "$scratch/rock.iso" "$scratch/mode1.bin"
"$build/make_raw_image" --mode2 "$scratch/plain.iso" "$scratch/mode2.bin"
from_16 2352 "$scratch/mode1.bin" "$corpus/raw/sample_mode1" 00
from_16 2352 "$scratch/mode2.bin" "$corpus/raw/sample_mode2_form1" 00
python3 - "$scratch/joliet.iso" "$scratch/m2336.bin" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    for at in range(0, len(data), 2048):
        out.write(bytes(8) + data[at:at + 2048] + bytes(280))
PY
from_16 2336 "$scratch/m2336.bin" "$corpus/raw/sample_2336" 01

"$build/make_disc_seeds" "$corpus"
du -sh "$corpus/iso" "$corpus/raw" "$corpus/cue"
