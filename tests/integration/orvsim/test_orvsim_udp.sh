#!/usr/bin/env bash
# The simulator on the network, inside two network namespaces made here and removed on exit:
# a tool namespace (10.251.0.1) and a module namespace holding every module's address on the
# other end of a veth pair. Nothing is sent outside these namespaces. Needs root; exits 77
# (skipped) without it.
# Usage: test_orvsim_udp.sh ORVSIM WORKDIR
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi

exe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
count=200           # modules
tag="$$$RANDOM"
tag=${tag:0:9}
tool_ns="orvsimT$tag"
mod_ns="orvsimM$tag"
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  ip netns del "$tool_ns" 2>/dev/null || true
  ip netns del "$mod_ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$work"
"$python" -c "import sys; sys.path.insert(0, '$here'); import simtest; simtest.make_catalogue('$work/udp.db')"

ip netns add "$tool_ns"
ip netns add "$mod_ns"
ip -n "$tool_ns" link add "ovt$tag" type veth peer name "ovm$tag" netns "$mod_ns"
ip -n "$tool_ns" link set lo up
ip -n "$mod_ns" link set lo up
ip -n "$tool_ns" addr add 10.251.0.1/16 dev "ovt$tag"
ip -n "$tool_ns" link set "ovt$tag" up
for i in $(seq 1 "$count"); do
  echo "addr add 10.251.1.$i/16 dev ovm$tag"
done | ip -n "$mod_ns" -batch -
ip -n "$mod_ns" link set "ovm$tag" up

# A module address that is not there: a clear error and exit code 1.
set +e
ip netns exec "$mod_ns" "$exe" --udp --catalogue "$work/udp.db" --module ip=10.251.9.9 \
  > "$work/bind.out" 2> "$work/bind.err"
rc=$?
set -e
if [ "$rc" -ne 1 ] || ! grep -q "cannot bind UDP 10.251.9.9:48899" "$work/bind.err"; then
  echo "FAIL: bind failure gave rc=$rc: $(cat "$work/bind.err")"
  exit 1
fi

modules=(--module "ip=10.251.1.1,mac=0A1B2C3D4E01,name=Alpha,ver=V9.9,reply-port=5000,word-prefix=1"
         --module "ip=10.251.1.2,split=4")
for i in $(seq 3 "$count"); do
  modules+=(--module "ip=10.251.1.$i")
done
ip netns exec "$mod_ns" "$exe" --udp --catalogue "$work/udp.db" --trace "${modules[@]}" \
  > "$work/udp.out" 2> "$work/udp.err" &
sim_pid=$!

# Wait for the sockets, with a generous deadline.
for _ in $(seq 600); do
  grep -qx READY "$work/udp.out" && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "FAIL: simulator ended: $(cat "$work/udp.err")"; exit 1; }
  sleep 0.1
done
grep -qx READY "$work/udp.out" || { echo "FAIL: no READY"; exit 1; }

ip netns exec "$tool_ns" "$python" "$here/orvsim_udp_client.py" "$count"

kill -TERM "$sim_pid"
set +e
wait "$sim_pid"
rc=$?
set -e
sim_pid=""
if [ "$rc" -ne 0 ]; then
  echo "FAIL: simulator exit code $rc: $(tail -5 "$work/udp.err")"
  exit 1
fi
grep -q "^RX - 10.251.0.1:[0-9]* ORVCFGSCAN$" "$work/udp.out" || { echo "FAIL: search not in the trace"; exit 1; }
echo "PASS orvsim over UDP with $count modules"
