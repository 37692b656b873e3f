#!/usr/bin/env bash
# The simulator on the network, inside two network namespaces made here and removed on exit:
# a tool namespace (10.251.0.1) and a module namespace holding every module's address on the
# other end of a veth pair. Nothing is sent outside these namespaces. Needs root; exits 77
# (skipped) without it.
# Usage: test_orvsim_udp.sh ORVSIM WORKDIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/netns-helpers.sh
source "$here/../../../scripts/netns-helpers.sh"
orvt_require_root

exe=$1
work=$2
python=${PYTHON:-python3}
count=200           # modules

mkdir -p "$work"
"$python" -c "import sys; sys.path.insert(0, '$here'); import simtest; simtest.make_catalogue('$work/udp.db')"

orvt_ns_add tool
orvt_ns_add mod
tool_ns="$ORVT_PREFIX-tool"
mod_ns="$ORVT_PREFIX-mod"
orvt_link "$tool_ns" ovt 10.251.0.1/16 "$mod_ns" ovm 10.251.1.1/16
for i in $(seq 2 "$count"); do
  echo "addr add 10.251.1.$i/16 dev ovm"
done | ip -n "$mod_ns" -batch -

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
orvt_start_bg "$mod_ns" "$work/udp.out" "$exe" --udp --catalogue "$work/udp.db" --trace "${modules[@]}"
sim_pid=$ORVT_LAST_PID
# Wait for the sockets, with a generous deadline.
orvt_wait_ready "$work/udp.out" "$sim_pid" 60 || { echo "FAIL: the simulator did not get ready"; exit 1; }

ip netns exec "$tool_ns" "$python" "$here/orvsim_udp_client.py" "$count"

set +e
orvt_stop "$sim_pid"
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "FAIL: simulator exit code $rc: $(tail -5 "$work/udp.out")"
  exit 1
fi
grep -q "^RX - 10.251.0.1:[0-9]* ORVCFGSCAN$" "$work/udp.out" || { echo "FAIL: search not in the trace"; exit 1; }
echo "PASS orvsim over UDP with $count modules"
