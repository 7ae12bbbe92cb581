#!/usr/bin/env bash
# Builds the program, runs it on a private X server with a fixed master seed, clicks Start with
# "Rounds" 50, and saves a screenshot of the window after the run to docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trelvane
mkdir -p docs
Xvfb :93 -screen 0 800x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
export DISPLAY=:93
sleep 1
# The same seed and clicks give the same session, so the picture changes only with the program.
./build/release/app/trelvane --seed 20220422 &
app=$!
for _ in $(seq 50); do xdotool search --name 'Trelvane 2022' >/dev/null 2>&1 && break; sleep 0.2; done
window=$(xdotool search --name 'Trelvane 2022' | head -n 1)
xdotool windowmove --sync "$window" 0 0
sleep 0.5
xdotool mousemove --sync 210 504 click 1   # "Rounds" 50
sleep 0.3
shot() { import -window "$window" rgb:- 2>/dev/null | md5sum; }
before=$(shot)
xdotool mousemove --sync 620 564 click 1   # Start
# The run is over once the window has changed and then stays the same for two seconds: until
# the end reports, every round redraws the counters and the chart several times a second.
last=$before
same=0
for _ in $(seq 1200); do
  sleep 0.5
  now=$(shot)
  if [ "$now" = "$last" ] && [ "$now" != "$before" ]; then same=$((same + 1)); else same=0; fi
  last=$now
  ((same < 4)) || break
done
((same >= 4)) || { echo "screenshot: the run did not end within 10 minutes" >&2; exit 1; }
import -window "$window" docs/screenshot.png
echo "saved docs/screenshot.png" >&2
kill "$app"
wait "$app" 2>/dev/null || true
kill "$xvfb"
