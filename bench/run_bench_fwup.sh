#!/usr/bin/env bash
# Upgrades N simulated modules at once with one orvctl fwup (default 8, a 4 MiB image each) and
# prints the wall time and the per-module results, in network namespaces of its own:
#
#   tool namespace: tl 10.204.0.1/24 ---- fm0 in mods: 10.204.0.11 ... (one module each)
#
# Usage: bench/run_bench_fwup.sh ORVCTL ORVSIM CATALOGUE [MODULES] [IMAGE_BYTES]. Needs root.
set -u
orvctl=$1 orvsim=$2 catalogue=$3 count=${4:-8} bytes=${5:-4194304}
source "$(dirname "$0")/../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add mods
tool=$ORVT_PREFIX-tool mods=$ORVT_PREFIX-mods
orvt_link "$tool" tl 10.204.0.1/24 "$mods" fm0 10.204.0.250/24
# Modules in upgrade mode have no address: the BOOTP reply to 255.255.255.255 must reach them.
for s in all default fm0; do ip netns exec "$mods" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"; done

modules=() targets=()
for i in $(seq 1 "$count"); do
  ip=10.204.0.$((10 + i)) mac=0A00000004$(printf '%02X' "$i")
  ip -n "$mods" addr add "$ip/24" dev fm0
  modules+=(--module "ip=$ip,mac=$mac,name=Fw$i,ifname=fm0,tag=ORV1,image-out=$ORVT_WORK/m$i.img")
  targets+=(--module "$mac,$ip")
done
head -c "$bytes" /dev/urandom >"$ORVT_WORK/image"
{ printf 'ORV1'; cat "$ORVT_WORK/image"; } >"$ORVT_WORK/fw.bin"

orvt_start_bg "$mods" "$ORVT_WORK/sim.log" "$orvsim" --udp --catalogue "$catalogue" "${modules[@]}"
orvt_wait_ready "$ORVT_WORK/sim.log" "$ORVT_LAST_PID"

start=$(date +%s.%N)
status=0
ip netns exec "$tool" "$orvctl" fwup "${targets[@]}" --file "$ORVT_WORK/fw.bin" --json >"$ORVT_WORK/result.json" \
  2>"$ORVT_WORK/fwup.err" || status=$?
end=$(date +%s.%N)
python3 - "$ORVT_WORK/result.json" "$start" "$end" "$bytes" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))
wall = float(sys.argv[3]) - float(sys.argv[2])
size = int(sys.argv[4])
ok = sum(r["result"] == "success" for r in results)
print(f"{ok} of {len(results)} modules upgraded in {wall:.2f} s wall "
      f"({len(results) * size / wall / 1048576:.2f} MiB/s in all)")
for r in results:
    print(f'  {r["mac"]} {r["ip"]}: {r["result"]}, {r["bytes"]} bytes in {r["seconds"]:.2f} s')
PY
for i in $(seq 1 "$count"); do
  cmp -s "$ORVT_WORK/image" "$ORVT_WORK/m$i.img" || { echo "module $i: image differs"; status=1; }
done
exit "$status"
