#!/usr/bin/env bash
# Hostile pages at MiB sizes against shipped and hostile profiles (the table
# of tests/sites/hostile_pages_test.cpp at full size): builds
# bench/hostile's program, prints per case the time, the time per MiB,
# whether the page was read in part, the names found, the peak memory of the
# process that read it and the share of the page's work budget it used, then
# how soon a stop ends each reading. Fails when a case takes longer per MiB
# than QUILLMOSS_MAX_MS_PER_MIB (1000), when a process's peak memory passes
# QUILLMOSS_MAX_PEAK_PER_MIB (40) times the page's size plus 64 MiB, or when
# a stop takes longer than 500 ms.
#   scripts/hostile-pages.sh [MiB ...]       (default: 1 8 64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(1 8 64); fi
max_ms=${QUILLMOSS_MAX_MS_PER_MIB:-1000}
max_peak=${QUILLMOSS_MAX_PEAK_PER_MIB:-40}

if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}; fi
cmake --preset default >/dev/null
cmake --build --preset default --target quillmoss_hostile_pages >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/default/bench/hostile/quillmoss_hostile_pages "${sizes[@]}" | tee "$out"

awk -v max_ms="$max_ms" -v max_peak="$max_peak" '
  $1 == "case" { next }
  $1 == "stop" {
    if ($4 + 0 > 500) { printf "hostile-pages: stop of %s took %s ms\n", $2, $4; bad = 1 }
    next
  }
  NF >= 8 {
    if ($4 + 0 > max_ms) { printf "hostile-pages: %s at %s MiB took %s ms per MiB\n", $1, $2, $4; bad = 1 }
    if ($7 + 0 > max_peak * $2 + 64) { printf "hostile-pages: %s at %s MiB peaked at %s MiB\n", $1, $2, $7; bad = 1 }
  }
  END { exit bad }' "$out"
