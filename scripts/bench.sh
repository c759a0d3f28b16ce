#!/usr/bin/env bash
# Builds the page benchmark and prints, per page, our time beside its floor
# (or the Python peer for the typical page) and the ratio, one run side by
# side so that no absolute time on a shared machine needs trusting:
#   work  ours  against  against-what  ratio  names links details
# Both sides must find the same counts, or the script fails. Some rows stand
# beside something other than a floor, named in the benchmark's third column
# as "<what>:<ms>": the markers strategy through a profile file beside the
# compiled-in markers ("compiled-in"), and the rows strategy beside the
# markers strategy on a page of as many results ("markers"). A start-up
# section follows when scripts/bench-startup.sh exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}; fi
cmake --preset default >/dev/null
cmake --build --preset default --target quillmoss_page_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/default/bench/page/quillmoss_page_bench --write-typical "$work/typical.html" >"$work/ours.txt"
python3 bench/peer/parse_page.py "$work/typical.html" >"$work/peer.txt"

status=0
printf '%-20s %10s %10s %-11s %7s  %s\n' work ours against against-what ratio "names links details"
while read -r name ours floor names links details; do
  against=$floor
  label=floor
  if [[ "$floor" == *:* ]]; then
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
