#!/usr/bin/env bash
# The main window in network operation against three simulated modules, in network namespaces
# of its own:
#
#   tool namespace: ta 10.203.1.1/24 ---- ma in m1: 10.203.1.2 (Mod1), 10.203.1.3 (Mod2)
#                   tb 10.203.2.1/24 ---- mb in m2: 10.203.2.2 (Mod3)
#
# The window runs in the tool namespace (offscreen); the modules' traces go to files the driver
# reads (NET_WINDOW_TRACES, colon-separated).
# Usage: net_window.sh DRIVER ORVSIM CATALOGUE [gtest options]. Needs root; exits 77 without.
set -u
driver=$1 orvsim=$2 catalogue=$3
shift 3
source "$(dirname "$0")/../../../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add m1
orvt_ns_add m2
tool=$ORVT_PREFIX-tool m1=$ORVT_PREFIX-m1 m2=$ORVT_PREFIX-m2
orvt_link "$tool" ta 10.203.1.1/24 "$m1" ma 10.203.1.2/24
orvt_link "$tool" tb 10.203.2.1/24 "$m2" mb 10.203.2.2/24
ip -n "$m1" addr add 10.203.1.3/24 dev ma

sim() { # sim NS LOG ARGS...: starts orvsim in NS and waits until it is bound
  local ns=$1 log=$ORVT_WORK/$2
  shift 2
  orvt_start_bg "$ns" "$log" "$orvsim" --udp --catalogue "$catalogue" --trace "$@"
  orvt_wait_ready "$log" "$ORVT_LAST_PID"
}
sim "$m1" m1.log \
  --module ip=10.203.1.2,mac=0A0000000C01,name=Mod1,ver=V1.0 \
  --module ip=10.203.1.3,mac=0A0000000C02,name=Mod2,ver=V1.1
sim "$m2" m2.log \
  --module ip=10.203.2.2,mac=0A0000000C03,name=Mod3,ver=V2.0

set +e
NET_WINDOW_TRACES="$ORVT_WORK/m1.log:$ORVT_WORK/m2.log" ip netns exec "$tool" "$driver" "$@"
rc=$?
if [ "$rc" -ne 0 ]; then
  for log in "$ORVT_WORK"/*.log; do
    echo "== $(basename "$log")"
    tail -n 80 "$log"
  done
fi
exit "$rc"
