#!/usr/bin/env bash
# Runs bench_udp_read against simulated modules in network namespaces of its own:
#
#   tool namespace: tl 10.202.0.1/16 ---- ml in mods: 10.202.0.2 (answers READWORD01, for the read)
#                                                     10.202.1.0-99 (100 modules, default word)
#
# Usage: bench/run_bench_udp.sh BENCH ORVSIM CATALOGUE [benchmark options]. Needs root.
set -u
bench=$1 orvsim=$2 catalogue=$3
shift 3
source "$(dirname "$0")/../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add mods
tool=$ORVT_PREFIX-tool mods=$ORVT_PREFIX-mods
orvt_link "$tool" tl 10.202.0.1/16 "$mods" ml 10.202.0.2/16

hundred=()
for i in $(seq 0 99); do
  ip -n "$mods" addr add "10.202.1.$i/16" dev ml
  hundred+=(--module "ip=10.202.1.$i,mac=0A0000$(printf '%06X' "$i"),name=Sim$i,ver=V1.0")
done

orvt_start_bg "$mods" "$ORVT_WORK/read.log" "$orvsim" --udp --catalogue "$catalogue" --word READWORD01 \
  --module ip=10.202.0.2,mac=0A0000AAAAAA,name=ReadModule,ver=V1.0
orvt_wait_ready "$ORVT_WORK/read.log" "$ORVT_LAST_PID"
orvt_start_bg "$mods" "$ORVT_WORK/hundred.log" "$orvsim" --udp --catalogue "$catalogue" "${hundred[@]}"
orvt_wait_ready "$ORVT_WORK/hundred.log" "$ORVT_LAST_PID"

ip netns exec "$tool" "$bench" "$@"
