# Shared by the orvctl tests: the arguments, a scratch directory removed on exit, the simulator's
# start and the checks. Usage: . cli_common.sh ORVCTL ORVSIM CATALOGUE
set -u

ORVCTL=$1
ORVSIM=$2
CATALOGUE=$3
# The network tests' namespaces, and the processes started in them, come from the shared helpers.
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/netns-helpers.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvctl-test.XXXXXX")
FAILURES=0
# Commands run on exit, last added first: processes are stopped before what they use goes away.
CLEANUP=()

cleanup() {
  local i
  for ((i = ${#CLEANUP[@]} - 1; i >= 0; i--)); do
    eval "${CLEANUP[i]}" >/dev/null 2>&1
  done
  orvt_cleanup >/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# start_sim LOG [NS] -- ARGS...: starts orvsim (inside namespace NS, if given) with its output in
# LOG, stops it on exit, and waits until it says READY.
start_sim() {
  local log=$1 ns=
  shift
  if [[ $1 != -- ]]; then
    ns=$1
    shift
  fi
  shift
  if [[ -n $ns ]]; then
    orvt_start_bg "$ns" "$log" "$ORVSIM" --catalogue "$CATALOGUE" "$@"
  else
    "$ORVSIM" --catalogue "$CATALOGUE" "$@" >"$log" 2>&1 &
    ORVT_LAST_PID=$!
    CLEANUP+=("kill $ORVT_LAST_PID; wait $ORVT_LAST_PID")
  fi
  orvt_wait_ready "$log" "$ORVT_LAST_PID" 60 || exit 1
}

# hold_udp NS ADDRESS PORT [reuse]: a process in namespace NS that holds the UDP port on ADDRESS
# (with SO_REUSEADDR, as a service that shares its port, when "reuse" follows) until the test
# ends, its PID in HOLDER; waits until the port is held.
hold_udp() {
  # A log of its own: a second holder's log must not show the first one's READY.
  local log="$WORK/holder-$2-$3.log"
  orvt_start_bg "$1" "$log" python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if sys.argv[3] == "reuse":
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
print("READY", flush=True)
time.sleep(600)' "$2" "$3" "${4:-}"
  HOLDER=$ORVT_LAST_PID
  orvt_wait_ready "$log" "$HOLDER" 60 || exit 1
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
