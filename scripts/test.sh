#!/usr/bin/env bash
# Installs what is missing, builds one preset and runs the whole suite.
#   scripts/test.sh [preset]     preset: default (the default), ci, debug, asan, tsan
set -euo pipefail
preset=${1:-default}
# CI builds the same tree with warnings as errors; a user's build never stops
# on a warning that a newer compiler adds.
if [ "$preset" = default ] && [ "${CI:-}" = true ]; then preset=ci; fi
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
