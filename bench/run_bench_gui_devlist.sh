#!/usr/bin/env bash
# Runs bench_gui_devlist against 250 simulated modules in network namespaces of its own:
#
#   tool namespace: tl 10.204.0.1/16 ---- ml in mods: 10.204.1.0 - 10.204.1.249 (one orvsim)
#
# Usage: bench/run_bench_gui_devlist.sh BENCH ORVSIM CATALOGUE [benchmark options]. Needs root.
set -u
bench=$1 orvsim=$2 catalogue=$3
shift 3
source "$(dirname "$0")/../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add mods
tool=$ORVT_PREFIX-tool mods=$ORVT_PREFIX-mods
orvt_link "$tool" tl 10.204.0.1/16 "$mods" ml 10.204.0.2/16

for i in $(seq 0 249); do
  echo "addr add 10.204.1.$i/16 dev ml"
done | ip -n "$mods" -batch -
modules=()
for i in $(seq 0 249); do
  modules+=(--module "ip=10.204.1.$i,mac=0A0000$(printf '%06X' "$i"),name=Sim$i,ver=V1.0")
done

orvt_start_bg "$mods" "$ORVT_WORK/mods.log" "$orvsim" --udp --catalogue "$catalogue" "${modules[@]}"
orvt_wait_ready "$ORVT_WORK/mods.log" "$ORVT_LAST_PID" 60

QT_QPA_PLATFORM=offscreen ip netns exec "$tool" "$bench" "$@"
