#!/usr/bin/env bash
# Makes the pictures of docs/screenshots/ from the program's windows under a virtual X server
# (xvfb-run): the main window after a download from the built-in demo unit in both languages
# and both views, the progress window in both languages, and the connection, colour, time
# filter, monitoring and table file dialogs. Run it after changing a window and commit the
# pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '<?xml version="1.0" encoding="cp1251"?>\r\n<port name="DEMO" baud="19200" parity="N"  stop="2" </port>\r\n<modbus   adres= "1" </modbus>\r\n<ftdi_device use="0" </ftdi_device>\r\n' > "$tmp/tavin.xml"
out="$root/docs/screenshots"
mkdir -p "$out"
rm -f "$out"/*.png
# Fresh settings (first start: Russian, two tables, 1110 x 700), a 24-hour clock; the file
# dialog starts in a folder of tables.
mkdir -p "$tmp/tables"
touch "$tmp/tables/trips.csv" "$tmp/tables/faults.csv"
cd "$tmp/tables"
env XDG_CONFIG_HOME="$tmp/config" HOME="$tmp" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/lvu-screenshots" "$tmp/tavin.xml" "$out"
