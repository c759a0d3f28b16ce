#!/usr/bin/env bash
# Start-up and peak memory of the tool against an empty Qt window of the same
# size, then against that window with one Chinese caption (which loads the
# font stack any window with Chinese captions needs), all on one fresh
# virtual X display (Xvfb), launched in turn.
#   bash scripts/bench-startup.sh [runs] [build-dir]
# Prints `work  ours  empty-window  ratio` rows of medians over the runs per
# program (at least 7; 15 by default): time to the first map of the window, to
# its first paint, the CPU time used by then, and the peak resident memory;
# and the load average around the measurement. CPU time and memory stay
# meaningful on a busy machine; the wall times do not.
# Without a build directory the default preset is configured and built.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-15}
if ((runs < 7)); then
  echo "bench-startup: use at least 7 runs" >&2
  exit 2
fi
bin=${2:-}
if [ -z "$bin" ]; then
  bash scripts/setup.sh
  bin=build/default
  cmake --preset default >/dev/null
  cmake --build --preset default --target quillmoss quillmoss_empty_window quillmoss_captioned_window \
    quillmoss_startup_probe
fi
ours=$bin/src/app/quillmoss
empty=$bin/bench/startup/quillmoss_empty_window
captioned=$bin/bench/startup/quillmoss_captioned_window
probe=$bin/bench/startup/quillmoss_startup_probe
for program in "$ours" "$empty" "$captioned" "$probe"; do
  if [ ! -x "$program" ]; then
    echo "bench-startup: $program is missing; build it first" >&2
    exit 1
  fi
done

xvfb_pid=
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

display_number=110
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
export DISPLAY=:$display_number
Xvfb "$DISPLAY" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export QT_QPA_PLATFORM=xcb

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, alternating"
"$probe" "$runs" "$ours" "$empty"
echo
"$probe" "$runs" "$ours" "$captioned"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
