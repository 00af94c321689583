# What the install scripts share, sourced by them: which of Debian's
# packages are missing, the source entries that `apt-get source` needs, and
# the one update and install. Only Debian's own archive is used.

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

missing=()
need_update=0

# The packages among the arguments that are not installed, into `missing`.
find_missing() {
  missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}

# Source entries for the archive the machine already uses, beside its
# binary entries, so that `apt-get source` works; added once.
add_source_entries() {
  local list=/etc/apt/sources.list.d/veltharion-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
      sed 's/^Types: deb$/Types: deb-src/' | "${sudo_cmd[@]}" tee "$list" >/dev/null
    need_update=1
  fi
}

# Installs `missing`, after updating the package lists when anything is to
# be installed or source entries were added.
install_missing() {
  if ((${#missing[@]})) || ((need_update)); then
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
