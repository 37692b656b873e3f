#!/usr/bin/env bash
# Takes a picture of the main window after it has opened a simulated module's port and read its
# parameters: a virtual X display, the module simulator on a pseudo-terminal, the tool started
# with ORVCFG_AUTOREAD=1 filling the screen (there is no window manager to maximise it), then a
# screenshot of the whole display.
# Usage: scripts/screenshot.sh [build-dir] [picture.png] [WIDTHxHEIGHT]
#        (defaults: build-run, orvcfg.png, 1600x900)
# The build directory must hold OrvCfg, orvsim and VozIzed.db (scripts/run builds them).
set -euo pipefail

build=$(realpath "${1:-build-run}")
out=$(realpath -m "${2:-orvcfg.png}")
size=${3:-1600x900}
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "screenshot: the size is WIDTHxHEIGHT, not $size" >&2; exit 1; }
for f in "$build/src/OrvCfg" "$build/tools/orvsim/orvsim" "$build/VozIzed.db"; do
  [ -e "$f" ] || { echo "screenshot: $f is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

# Waits until the command succeeds, at most $1 seconds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# A free display number: no lock file and no socket.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 xdpyinfo -display ":$display" >/dev/null 2>&1 || { echo "screenshot: Xvfb did not start" >&2; exit 1; }

cp "$build/VozIzed.db" "$work/VozIzed.db"
"$build/tools/orvsim/orvsim" --serial --catalogue "$work/VozIzed.db" --pty-link "$work/ttyORVSIM" --trace \
  >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^READY' "$work/sim.log" || { echo "screenshot: the simulator did not start" >&2; exit 1; }

(cd "$work" && exec env DISPLAY=":$display" ORVCFG_PORT="$work/ttyORVSIM" ORVCFG_AUTOREAD=1 \
  "$build/src/OrvCfg" -geometry "$size+0+0" >"$work/tool.log" 2>&1) &
pids+=($!)

# The read is over when the module has answered and the line has then been quiet for two seconds.
read_done() {
  grep -q '^TX ' "$work/sim.log" || return 1
  [ $(($(date +%s) - $(stat -c %Y "$work/sim.log"))) -ge 2 ]
}
wait_for 120 read_done || { echo "screenshot: the read did not finish" >&2; cat "$work/tool.log" >&2; exit 1; }

import -display ":$display" -window root "$out"
echo "screenshot: $out"
