# Helpers for tests and benchmarks that cross a network: everything runs inside network
# namespaces that the caller creates here and that are removed again on exit, also on failure.
# Source this file, call orvt_require_root, then orvt_ns_add / orvt_link / orvt_start_bg.
# Nothing here touches the machine's own network namespace beyond creating the namespaces.

ORVT_PREFIX="orvt-$$"
ORVT_NAMESPACES=()
ORVT_PIDS=()
# Logs of the background processes; kept when ORVT_KEEP_LOGS=1.
ORVT_WORK=$(mktemp -d "${TMPDIR:-/tmp}/$ORVT_PREFIX.XXXXXX")

# Exit code 77 tells ctest the test was skipped.
orvt_require_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: network namespaces need root"
    exit 77
  fi
  if ! command -v ip >/dev/null; then
    echo "SKIP: ip (iproute2) is not installed"
    exit 77
  fi
}

# Ends the processes started with orvt_start_bg (by their own pids) and deletes the namespaces.
orvt_cleanup() {
  set +e # a process that already ended must not stop the cleanup
  local pid ns
  for pid in "${ORVT_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${ORVT_PIDS[@]}"; do
    wait "$pid" 2>/dev/null
  done
  for ns in "${ORVT_NAMESPACES[@]}"; do
    ip netns del "$ns" 2>/dev/null
  done
  ORVT_PIDS=()
  ORVT_NAMESPACES=()
  if [ "${ORVT_KEEP_LOGS:-0}" = 1 ]; then
    echo "logs kept in $ORVT_WORK"
  else
    rm -rf "$ORVT_WORK"
  fi
}
trap orvt_cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# orvt_ns_add SUFFIX: creates namespace "$ORVT_PREFIX-SUFFIX" with loopback up.
orvt_ns_add() {
  local ns="$ORVT_PREFIX-$1"
  ip netns add "$ns" || return 1
  ORVT_NAMESPACES+=("$ns")
  ip -n "$ns" link set dev lo up
}

# orvt_link NS1 IF1 CIDR1 NS2 IF2 CIDR2: a veth pair between two namespaces, both ends up.
# Both ends are created inside their namespaces, so their names never meet the host's.
orvt_link() {
  ip link add "$2" netns "$1" type veth peer name "$5" netns "$4" || return 1
  ip -n "$1" addr add "$3" dev "$2"
  ip -n "$4" addr add "$6" dev "$5"
  ip -n "$1" link set dev "$2" up
  ip -n "$4" link set dev "$5" up
}

# orvt_start_bg NS LOG COMMAND...: runs COMMAND inside NS in the background, output to LOG.
# Its pid (ip netns exec replaces itself by the command) is kept for orvt_cleanup and left in
# ORVT_LAST_PID.
orvt_start_bg() {
  local ns="$1" log="$2"
  shift 2
  ip netns exec "$ns" "$@" >"$log" 2>&1 &
  ORVT_PIDS+=("$!")
  ORVT_LAST_PID=$!
}

# orvt_stop PID: ends a process started with orvt_start_bg (SIGTERM) and returns its exit code.
# It is no longer the cleanup's to end, so its PID, once free, is never signalled again.
orvt_stop() {
  local pid=$1 rc i
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  for i in "${!ORVT_PIDS[@]}"; do
    [ "${ORVT_PIDS[i]}" = "$pid" ] && unset 'ORVT_PIDS[i]'
  done
  return "$rc"
}

# orvt_wait_ready LOG PID [SECONDS]: waits until LOG holds a line READY; fails if PID ends first.
orvt_wait_ready() {
  local log="$1" pid="$2" limit="${3:-30}" waited=0
  until grep -q '^READY' "$log" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "process $pid ended before it was ready:" >&2
      cat "$log" >&2
      return 1
    fi
    if [ "$waited" -ge $((limit * 10)) ]; then
      echo "process $pid not ready after ${limit}s" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# orvt_start_sim NS LOG ORVSIM CATALOGUE ARGS...: starts the simulator over UDP with its trace in
# NS, output to $ORVT_WORK/LOG, and waits until it is bound.
orvt_start_sim() {
  local ns=$1 log=$ORVT_WORK/$2 orvsim=$3 catalogue=$4
  shift 4
  orvt_start_bg "$ns" "$log" "$orvsim" --udp --catalogue "$catalogue" --trace "$@"
  orvt_wait_ready "$log" "$ORVT_LAST_PID"
}

# orvt_exec_showing_logs NS LINES COMMAND...: runs COMMAND inside NS; when it fails, shows the
# last LINES lines of every log in $ORVT_WORK. Returns COMMAND's exit code.
orvt_exec_showing_logs() {
  local ns=$1 lines=$2 rc log
  shift 2
  ip netns exec "$ns" "$@"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    for log in "$ORVT_WORK"/*.log; do
      echo "== $(basename "$log")"
      tail -n "$lines" "$log"
    done
  fi
  return "$rc"
}
