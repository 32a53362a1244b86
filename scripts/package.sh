#!/usr/bin/env bash
# Builds the Debian package of the program: build/lvu_<version>_<arch>.deb.
#   scripts/package.sh            build the package
#   scripts/package.sh --install  build it, then install it with apt-get (root or sudo)
# The package puts the programs, the manual and the animations into /usr/lib/lvu, links
# lvu, lvu-read, lvu-archive and lvu-sim into /usr/bin, and adds their man pages, the
# package's copyright and changelog, the desktop entry and the icon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
install=0
case "${1:-}" in
  "") ;;
  --install) install=1 ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh"

# The release configuration of scripts/build.sh. Only what the package holds is built here;
# the install step then must not rebuild everything else (tests, benchmarks).
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target lvu lvu-read lvu-sim lvu-archive manual man \
      package-changelog

rm -f "$dir"/lvu_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/lvu_*.deb)
echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Depends

if [ "$install" -eq 1 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # apt-get takes a local package when its name holds a slash, and fetches its dependencies.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "$deb"
  echo "Installed: /usr/bin/lvu, /usr/bin/lvu-read, /usr/bin/lvu-archive, /usr/bin/lvu-sim" \
       "(program folder /usr/lib/lvu; man lvu-read)"
fi
