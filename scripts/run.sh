#!/usr/bin/env bash
# Builds the program and starts it on the built-in demo unit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release
# The program reads its connection settings from tavin.xml beside it; a fresh build gets
# one that names the built-in demo unit.
cfg="$root/build/tavin.xml"
if [ ! -f "$cfg" ]; then
  printf '<?xml version="1.0" encoding="cp1251"?>\r\n<port name="DEMO" baud="19200" parity="N"  stop="2" </port>\r\n<modbus   adres= "1" </modbus>\r\n<ftdi_device use="0" </ftdi_device>\r\n' > "$cfg"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/lvu" "$@"
fi
exec "$root/build/lvu" "$@"
