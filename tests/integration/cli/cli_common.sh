# Shared by the orvctl tests: the arguments, a scratch directory removed on exit, the simulator's
# start and the checks. Usage: . cli_common.sh ORVCTL ORVSIM CATALOGUE
set -u

ORVCTL=$1
ORVSIM=$2
CATALOGUE=$3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvctl-test.XXXXXX")
FAILURES=0
# Commands run on exit, last added first: processes are stopped before what they use goes away.
CLEANUP=()

cleanup() {
  local i
  for ((i = ${#CLEANUP[@]} - 1; i >= 0; i--)); do
    eval "${CLEANUP[i]}" >/dev/null 2>&1
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# start_sim LOG [PREFIX...] -- ARGS...: starts orvsim (after the prefix command, if any) with its
# output in LOG, stops it on exit, and waits until it says READY.
start_sim() {
  local log=$1 prefix=()
  shift
  while [[ $1 != -- ]]; do prefix+=("$1"); shift; done
  shift
  "${prefix[@]}" "$ORVSIM" --catalogue "$CATALOGUE" "$@" >"$log" 2>&1 &
  local pid=$!
  CLEANUP+=("kill $pid; wait $pid")
  local deadline=$((SECONDS + 60))
  until grep -q '^READY' "$log"; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "orvsim did not get ready:"; cat "$log"
      exit 1
    fi
    sleep 0.1
  done
}

# hold_udp NS ADDRESS PORT: a process in namespace NS that holds the UDP port on ADDRESS until
# it is stopped by its PID, HOLDER, or the test ends; waits until the port is held.
hold_udp() {
  ip netns exec "$1" python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print("READY", flush=True)
time.sleep(600)' "$2" "$3" >"$WORK/holder.log" 2>&1 &
  HOLDER=$!
  CLEANUP+=("kill $HOLDER; wait $HOLDER")
  local deadline=$((SECONDS + 60))
  until grep -q '^READY' "$WORK/holder.log"; do
    if ! kill -0 "$HOLDER" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "the port holder did not get ready:"; cat "$WORK/holder.log"
      exit 1
    fi
    sleep 0.1
  done
}

fail() {
  echo "FAIL: $*"
  echo "--- stdout:"; cat "$WORK/out"
  echo "--- stderr:"; cat "$WORK/err"
  FAILURES=$((FAILURES + 1))
}

# run LABEL STATUS CMD...: runs CMD with its output in $WORK/out and $WORK/err; checks the exit
# status. The result of the last run is what check looks at.
run() {
  local label=$1 want=$2
  shift 2
  LABEL=$label
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  if [[ $got != "$want" ]]; then
    fail "$label: exit status $got, expected $want"
    return 1
  fi
  echo "ok: $label"
}

# check WHAT CMD...: CMD must succeed, else the last run fails with WHAT.
check() {
  local what=$1
  shift
  "$@" || fail "$LABEL: $what"
}

# has_line TEXT FILE: FILE holds TEXT as a whole line.
has_line() { grep -qxF -- "$1" "$2"; }

# json_is PYTHON-EXPRESSION: the expression over d, the JSON of the last run's stdout, is true.
json_is() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if ($1) else 1)" "$WORK/out"; }

finish() {
  if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
