#!/bin/sh
# Runs a command on one CPU that a spinning process shares with it, as on a
# loaded machine with a single core to spare.
set -eu
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
taskset -c "$cpu" sh -c 'while :; do :; done' &
spinner=$!
trap 'kill "$spinner"' EXIT
taskset -c "$cpu" "$@"
