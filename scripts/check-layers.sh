#!/usr/bin/env bash
# Fails, naming the file, the line and the include, when a source includes a folder above its
# own in the order of docs/architecture.md. Lowest first:
#   unit log files sim taghub link archive history formkit app tools
# The core's sources (lvucore) include only their own folder and those below it. A form (a
# source its folder's CMakeLists.txt lists for lvugui) also includes the whole core and
# formkit/, never app/ or tools/. A tool (tools/) includes the core, the main window's
# program (app/) everything but tools/.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(unit log files sim taghub link archive history formkit app tools)
declare -A level
for i in "${!order[@]}"; do level[${order[$i]}]=$i; done
core_top=${level[history]}

# The forms: the sources listed in a folder's target_sources(lvugui ...) block.
declare -A form
for dir in "${order[@]}"; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  while read -r src; do
    form["$dir/${src%.cpp}"]=1
  done < <(awk '/target_sources\(lvugui/{on=1; next} on{gsub(/[()]/,""); for(i=1;i<=NF;i++) if($i ~ /\.cpp$/) print $i} /\)/{on=0}' "$dir/CMakeLists.txt")
done

bad=0
while IFS= read -r file; do
  dir=${file%%/*}
  base=${file%.*}
  own=${level[$dir]}
  if [ "$dir" = tools ]; then
    allowed=$core_top           # a tool links the core only
  elif [ "$dir" = app ] || [ -n "${form[$base]:-}" ]; then
    allowed=${level[formkit]}   # a form or the main window: the core and formkit/
    [ "$dir" = app ] && allowed=$own
  else
    allowed=$own
  fi
  while IFS=: read -r line inc; do
    target=${inc#*\"}; target=${target%%\"*}
    tdir=${target%%/*}
    [ -n "${level[$tdir]:-}" ] && [ "$tdir" != "$dir" ] || continue
    if [ "${level[$tdir]}" -gt "$allowed" ]; then
      echo "$file:$line: includes $target: $dir/ is below $tdir/" >&2
      bad=1
    fi
  done < <(grep -n '^#include "' "$file" || true)
done < <(git ls-files "${order[@]/%//}" | grep -E '\.(h|cpp)$')

if [ $bad -ne 0 ]; then
  echo "Includes against the folder order (docs/architecture.md)" >&2
  exit 1
fi
echo "Layers: every include follows the folder order"
