#!/usr/bin/env bash
# Installs what is missing, builds the tool and the bundled demo site, starts
# the demo site in the background and opens the tool against it. Where there
# is no display, a virtual one (Xvfb) is started and the script says so.
#   QUILLMOSS_DEMO_PORT=N bash scripts/run.sh    serves the demo site on port N
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default --target quillmoss quillmoss-demo-site
bin=build/default

port=${QUILLMOSS_DEMO_PORT:-$(sed -n 's/^QUILLMOSS_DEMO_PORT:STRING=//p' "$bin/CMakeCache.txt")}
port=${port:-47810}

# Only what this script started is stopped when the tool exits.
pids=()
scratch=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The demo site prints one line once it listens, or says why it cannot and
# exits; reading that line waits for either without touching the port, so a
# stranger listening there is never spoken to.
mkfifo "$scratch/site"
"$bin/tools/demo-site/quillmoss-demo-site" --port "$port" >"$scratch/site" 2>&1 &
pids+=($!)
exec {site_out}<"$scratch/site"
site_line=
read -r site_line <&"$site_out" || true
if [[ $site_line != *"listening on"* ]]; then
  echo "run: the demo site did not start on 127.0.0.1:$port: ${site_line:-it exited without a word}" >&2
  echo "run: if another program holds that port, stop it or pick another one:" >&2
  echo "run:   QUILLMOSS_DEMO_PORT=$((port == 65535 ? 47811 : port + 1)) bash scripts/run.sh" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb picks a free display and writes its number once it accepts clients.
  mkfifo "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  pids+=($!)
  exec {display_out}<"$scratch/display"
  number=
  if ! read -r number <&"$display_out" || [ -z "$number" ]; then
    echo "run: there is no display and the virtual one (Xvfb) did not start" >&2
    exit 1
  fi
  export DISPLAY=:$number
  echo "run: no display here, so the window opens on the virtual display $DISPLAY (Xvfb)."
  echo "run: look at it from another shell, e.g. 'DISPLAY=$DISPLAY import -window root shot.png'"
  echo "run: (ImageMagick), or take docs/screenshot.png with 'bash scripts/screenshot.sh'."
fi

site=http://127.0.0.1:$port
echo "run: starting Quillmoss against the demo site on $site"
# The demo site holds a fixed catalogue: a keyword outside it finds nothing.
echo "run: the demo site's catalogue answers keywords such as 长安, 流浪地球, 第, Ubuntu, Tom, Concert,"
echo "run: 1080p or Rock (case does not matter); an empty keyword lists all 300 results. Its"
echo "run: world catalogue (names in many scripts) is at $site/world: try --site demo-world after"
echo "run: copying data/sites/demo-world.toml to ~/.local/share/quillmoss/sites/."
"$bin/src/app/quillmoss" --index-site "$site" --cloud-play-site "$site"
