#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [release|asan|fuzz] (default release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
# Compiler cache shared by checkouts in other folders (CI clones anew).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
case "$kind" in
  release) dir="$root/build"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    dir="$root/build-asan"; flags=(-DCMAKE_BUILD_TYPE=Debug -DLVU_SANITIZE=ON -DLVU_BUILD_BENCH=OFF) ;;
  fuzz)    dir="$root/build-fuzz"; flags=(-DCMAKE_BUILD_TYPE=Debug -DLVU_FUZZ=ON
                  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
