#!/usr/bin/env bash
# Stops with a clear message when the disk cannot hold the Windows build:
# about 1.3 GB of packages (when not installed yet), 0.7 GB for the Wine
# prefix and the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

need_mb=1200
installed=$(dpkg-query -W -f='${Status}\n' wine64 g++-mingw-w64-x86-64-posix 2>/dev/null |
  grep -c 'install ok installed' || true)
if [ "$installed" -ne 2 ]; then
  need_mb=$((need_mb + 1400))
fi
free_mb() { df -Pm "$1" | awk 'NR == 2 {print $4}'; }
for where in . /var/cache/apt; do
  [ -d "$where" ] || continue
  have=$(free_mb "$where")
  if [ "$have" -lt "$need_mb" ]; then
    echo "Windows build: ${need_mb} MB of free disk space needed in $where, only ${have} MB free" >&2
    exit 1
  fi
done
echo "disk space for the Windows build: enough (${need_mb} MB needed)"
