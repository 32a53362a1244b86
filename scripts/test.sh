#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer configurations and runs
# every test in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
status=0
for kind in release asan; do
  echo "=== $kind build ==="
  "$root/scripts/build.sh" "$kind"
  dir="$root/build"; [ "$kind" = asan ] && dir="$root/build-asan"
  echo "=== $kind tests ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
done
exit $status
