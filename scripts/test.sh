#!/usr/bin/env bash
# Installs what is missing, builds the release, the sanitizer and the fuzzing
# configurations and runs every test in each (the fuzzers for a short bounded time);
# first checks that the sources follow .clang-format and the folder order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
status=0
echo "=== formatting ==="
"$root/scripts/check-format.sh" || status=1
echo "=== layers ==="
"$root/scripts/check-layers.sh" || status=1
for kind in release asan fuzz; do
  echo "=== $kind build ==="
  "$root/scripts/build.sh" "$kind"
  dir="$root/build"; [ "$kind" != release ] && dir="$root/build-$kind"
  echo "=== $kind tests ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
done
exit $status
