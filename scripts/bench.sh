#!/usr/bin/env bash
# Builds the release configuration and runs the benchmarks; each prints its figures.
#   scripts/bench.sh            all benchmarks
#   scripts/bench.sh NAME...    only bench_NAME...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# The peers the link is compared with.
need=()
for p in libmodbus-dev python3-pymodbus; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
"$root/scripts/build.sh" release
cd "$root/build"
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for b in bench/bench_*; do [ -x "$b" ] && names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi
for n in "${names[@]}"; do
  echo "=== bench_$n ==="
  QT_QPA_PLATFORM=offscreen "./bench/bench_$n"
done
