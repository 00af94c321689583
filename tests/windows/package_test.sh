#!/usr/bin/env bash
# The Windows packages, made from the build folder as a user makes them:
#   package_test.sh zip BUILD_DIR
#     the ZIP holds one .exe, README.txt and LICENSE.txt in one folder, the
#     texts as Notepad reads them (README.txt: UTF-8 with BOM, CR LF).
#   package_test.sh installer BUILD_DIR WINE_RUN VERSION   (WINEPREFIX: the tests')
#     the per-user installer, silent (/S), in the tests' Wine prefix: the
#     program on the user's Path in a new cmd, the "Send to" entry, nothing
#     in the machine's registry; the uninstaller leaves the user's folders,
#     Path and registry as they were. Twice: with a Path of the user's own,
#     and with none.
set -euo pipefail
mode=$1
build=$2
work=$(mktemp -d)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

make_package() {
  cpack -G "$1" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G $1"; }
}

if [ "$mode" = zip ]; then
  trap 'rm -rf "$work"' EXIT
  make_package ZIP
  zip=$(echo "$work"/package/*.zip)
  listing=$(/usr/bin/python3 -c '
import sys, zipfile
for name in sorted(zipfile.ZipFile(sys.argv[1]).namelist()):
    print(name)' "$zip")
  top=$(basename "$zip" .zip)
  expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/veltharion-extract.exe")
  [ "$listing" = "$expected" ] || fail "the ZIP holds:"$'\n'"$listing"$'\n'"not:"$'\n'"$expected"
  (cd "$work" && /usr/bin/python3 -m zipfile -e "$zip" unpacked)
  readme="$work/unpacked/$top/README.txt"
  [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no BOM"
  if tr -d '\r' <"$readme" | cmp -s - "$readme"; then fail "README.txt has no CR LF"; fi
  if sed 's/\r$//' "$readme" | grep -q $'\r'; then fail "README.txt has a lone CR"; fi
  grep -q 'ドライブ' "$readme" || fail "README.txt has no Japanese"
  grep -q -- '--apply' "$readme" || fail "README.txt says nothing of --apply"
  grep -q 'LongPathsEnabled' "$readme" || fail "README.txt says nothing of LongPathsEnabled"
  grep -q $'GNU GENERAL PUBLIC LICENSE\r$' "$work/unpacked/$top/LICENSE.txt" ||
    fail "LICENSE.txt is not the licence with CR LF"
  echo "$listing"
  exit 0
fi

[ "$mode" = installer ] || fail "usage: package_test.sh zip|installer BUILD_DIR [WINE_RUN VERSION]"
wine_run=$3
version=$4
: "${WINEPREFIX:?WINEPREFIX must name the tests\' prefix}"
wine() { bash "$wine_run" "$@" 2>/dev/null; }
profile="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$profile/AppData/Local/Programs"
folder="$programs/Veltharion Image Extractor"
windows_folder="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Veltharion Image Extractor"
sendto="$profile/AppData/Roaming/Microsoft/Windows/SendTo/Veltharion Image Extractor.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VeltharionImageExtractor'

# "TYPE VALUE" of the user's Path, or nothing when it has none.
user_path() {
  { wine reg query 'HKCU\Environment' /v Path || true; } | tr -d '\r' |
    sed -n 's/^ *Path *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p'
}
# Every file and folder of the user's profile but the temporary files.
profile_tree() {
  (cd "$profile" && find . -path ./Temp -prune -o -path ./AppData/Local/Temp -prune -o -print |
    sort)
}
set_user_path() {
  if [ -z "$1" ]; then
    wine reg delete 'HKCU\Environment' /v Path /f >/dev/null || true
  else
    wine reg add 'HKCU\Environment' /v Path /t "${1%% *}" /d "${1#* }" /f >/dev/null
  fi
}

# The uninstaller runs on from a copy of itself: this waits until it is done.
# (Its registry key goes before its folder.)
uninstall() {
  wine "$folder/veltharion-extract-uninstall.exe" /S || return 1
  local waited=0
  while [ -e "$folder" ]; do
    ((waited < 300)) || return 1
    sleep 0.2
    waited=$((waited + 1))
  done
  ! wine reg query "$uninstall_key" >/dev/null
}

make_package NSIS
installer=$(echo "$work"/package/*.exe)
# What a run that was stopped half-way left.
if [ -e "$folder/veltharion-extract-uninstall.exe" ]; then uninstall || true; fi
saved_path=$(user_path)
restore() {
  if [ -e "$folder/veltharion-extract-uninstall.exe" ]; then uninstall || true; fi
  set_user_path "$saved_path"
  rm -rf "$work"
}
trap restore EXIT

one_round() {
  local before=$1 want_after
  set_user_path "$before"
  [ ! -e "$folder" ] || fail "already installed: $folder"
  local tree_before
  tree_before=$(profile_tree)

  wine "$installer" /S || fail "the silent install failed"
  for f in veltharion-extract.exe README.txt LICENSE.txt veltharion-extract-uninstall.exe; do
    [ -f "$folder/$f" ] || fail "not installed: $f"
  done
  [ -f "$sendto" ] || fail "no Send to entry: $sendto"
  grep -aq 'veltharion-extract.exe' "$sendto" || fail "the Send to entry does not name the program"
  if [ -z "$before" ]; then want_after="REG_EXPAND_SZ $windows_folder"; else
    want_after="REG_EXPAND_SZ ${before#* }$windows_folder"
  fi
  [ "$(user_path)" = "$want_after" ] || fail "Path after the install: '$(user_path)'"
  if wine reg query "${uninstall_key/HKCU/HKLM}" >/dev/null; then
    fail "the machine's registry was written"
  fi
  wine reg query "$uninstall_key" /v UninstallString >/dev/null || fail "no entry in Apps"
  # A new cmd, away from the program's folder, finds it on the Path.
  local said
  said=$(cd "$work" && wine cmd /c veltharion-extract --version | tr -d '\r' | head -n 1)
  [ "$said" = "veltharion-extract (Veltharion Image Extractor) $version" ] ||
    fail "veltharion-extract in a new cmd says: '$said'"

  uninstall || fail "the silent uninstall left $folder or its registry key"
  [ ! -e "$sendto" ] || fail "the Send to entry is still there"
  [ "$(user_path)" = "$before" ] || fail "Path after the uninstall: '$(user_path)', not '$before'"
  local tree_after
  tree_after=$(profile_tree)
  [ "$tree_after" = "$tree_before" ] ||
    fail "left behind:"$'\n'"$(diff <(echo "$tree_before") <(echo "$tree_after"))"
  if (cd "$work" && wine cmd /c veltharion-extract --version) | grep -q Veltharion; then
    fail "veltharion-extract still found after the uninstall"
  fi
}

# A Path of the user's own, its variable and its final ";" kept as they are.
one_round 'REG_EXPAND_SZ %USERPROFILE%\tools;C:\bin;'
one_round ''
echo "installed, found on the Path, in Send to, and removed without a trace, twice"
