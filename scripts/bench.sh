#!/usr/bin/env bash
# Builds the page benchmark and prints, per page, our time beside its floor
# (or the Python peer for the typical page) and the ratio, one run side by
# side so that no absolute time on a shared machine needs trusting:
#   work  ours  against  against-what  ratio  names links details
# Both sides must find the same counts, or the script fails. Some rows stand
# beside something other than a floor, named in the benchmark's third column
# as "<what>:<ms>": the markers strategy through a profile file beside the
# compiled-in markers ("compiled-in"), and the rows strategy beside the
# markers strategy on a page of as many results ("markers"). The rows
# strategy with the shipped demo-table profile stands beside
# bench/peer/parse_rows.py (Python and lxml, the same parser and XPath) on
# the same page, named by the benchmark as "@<page>" ("lxml"). A search of
# three sites at once stands beside a search of the slowest one alone
# ("slowest"). A start-up
# section follows when scripts/bench-startup.sh exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}; fi
cmake --preset default >/dev/null
cmake --build --preset default --target quillmoss_page_bench quillmoss_several_sites_probe >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/default/bench/page/quillmoss_page_bench --write-pages "$work" >"$work/ours.txt"
python3 bench/peer/parse_page.py "$work/typical.html" >"$work/peer.txt"
# Three local sites answering in 100, 200 and 300 ms, searched together,
# beside the slowest alone.
build/default/bench/search/quillmoss_several_sites_probe >>"$work/ours.txt"

# lxml is a bench-only package (scripts/setup.sh); Debian's comes with the
# system's python3, which an interpreter earlier on PATH may not see.
lxmlPython=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import lxml.html, tomllib' 2>/dev/null; then lxmlPython=$candidate; break; fi
done
if [ -z "$lxmlPython" ]; then
  echo "bench: no python3 with lxml (python3-lxml); run scripts/setup.sh" >&2
  exit 1
fi

status=0
printf '%-20s %10s %10s %-11s %7s  %s\n' work ours against against-what ratio "names links details"
while read -r name ours floor names links details; do
  against=$floor
  label=floor
  if [[ "$floor" == @* ]]; then
    page=${floor#@}
    read -r against peerNames peerLinks peerDetails < <("$lxmlPython" bench/peer/parse_rows.py \
      data/sites/demo-table.toml "$work/$page.html" utf-8)
    label=lxml
    if [ "$names $links $details" != "$peerNames $peerLinks $peerDetails" ]; then
      echo "bench: $name: ours found $names $links $details, lxml $peerNames $peerLinks $peerDetails" >&2
      status=1
    fi
  elif [[ "$floor" == *:* ]]; then
    against=${floor#*:}
    label=${floor%%:*}
  elif [ "$floor" = "-" ]; then
    read -r against peerNames peerLinks peerDetails <"$work/peer.txt"
    label=peer
    if [ "$names $links $details" != "$peerNames $peerLinks $peerDetails" ]; then
      echo "bench: $name: ours found $names $links $details, the peer $peerNames $peerLinks $peerDetails" >&2
      status=1
    fi
  fi
  ratio=$(awk -v a="$ours" -v b="$against" 'BEGIN { printf "%.2f", a / b }')
  printf '%-20s %8.3fms %8.3fms %-11s %6sx  %s %s %s\n' "$name" "$ours" "$against" "$label" "$ratio" \
    "$names" "$links" "$details"
done <"$work/ours.txt"

if [ -x scripts/bench-startup.sh ]; then
  echo
  scripts/bench-startup.sh
fi
exit $status
