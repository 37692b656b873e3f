#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with the Qt programs it starts on X.
# Xvfb picks a free display number and reports it, so runs side by side do not collide.
# Usage: with_xvfb.sh COMMAND [ARGS...]
set -u
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for ((i = 0; i < 300; i++)); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
# The X keyboard library reads strings that are not NUL-terminated with strndup, which strict
# string checks report; the check stays on for everything else the tests run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
# The X platform brings in libraries that keep allocations for the life of the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/../.." && pwd)/lsan.supp:print_suppressions=0}
DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb "$@"
