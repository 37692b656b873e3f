#!/usr/bin/env bash
# Firmware upgrades through a flood on ports 67 and 69 (bench_gui_fwup_flood says what is
# measured). Three network namespaces made here and removed on exit (root only); the flood comes
# from a neighbour of its own, routed to the server's address on the modules' link, so that it
# reaches the very sockets the modules use:
#
#   mods: fm0 10.206.0.250 (orvsim: 10.206.0.11-13) ---- ft0 10.206.0.1  tool (the server)
#   flood: fl0 10.206.1.2 (flood_udp) ------------------- fx0 10.206.1.1  tool
#
# Usage: bench/run_bench_fwup_flood.sh BENCH FLOOD_UDP ORVSIM CATALOGUE [benchmark options]
#   FLOOD_RATE   datagrams a second on each of 67 and 69 (default 100000)
#   FLOOD_S      how long the flood lasts, at most (default 30)
#   FLOOD_MAX    datagrams per port, at most (default FLOOD_RATE * FLOOD_S)
#   FLOOD_DURING_S  when the third upgrade starts, seconds into the flood (default 5)
#   IMAGE_BYTES  the image's size (default 16777216: a transfer that lasts into the flood)
# Exits 1 when an upgrade failed or a module's image differs from the file's.
set -u
bench=$(readlink -f "$1") flood_udp=$(readlink -f "$2") orvsim=$(readlink -f "$3") catalogue=$(readlink -f "$4")
shift 4
source "$(dirname "$0")/../scripts/netns-helpers.sh"
orvt_require_root
rate=${FLOOD_RATE:-100000} seconds=${FLOOD_S:-30}
max=${FLOOD_MAX:-$((rate * seconds))}

orvt_ns_add tool && orvt_ns_add mods && orvt_ns_add flood || exit 1
tool=$ORVT_PREFIX-tool mods=$ORVT_PREFIX-mods flood=$ORVT_PREFIX-flood
orvt_link "$tool" ft0 10.206.0.1/24 "$mods" fm0 10.206.0.250/24 || exit 1
orvt_link "$tool" fx0 10.206.1.1/24 "$flood" fl0 10.206.1.2/24 || exit 1
ip -n "$flood" route add 10.206.0.0/24 via 10.206.1.1
# Modules in upgrade mode have no address: the BOOTP reply to 255.255.255.255 must reach them.
for s in all default fm0; do ip netns exec "$mods" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"; done

head -c "${IMAGE_BYTES:-16777216}" /dev/urandom >"$ORVT_WORK/image"
{ printf 'ORV1'; cat "$ORVT_WORK/image"; } >"$ORVT_WORK/fw.bin"
sims=() pairs=()
for i in 1 2 3; do
  sims+=(--module "ip=10.206.0.1$i,mac=0A00000000D$i,name=M$i,ifname=fm0,tag=ORV1,image-out=$ORVT_WORK/m$i.img")
  pairs+=("10.206.0.1$i,0A00000000D$i")
  ip -n "$mods" addr add "10.206.0.1$i/24" dev fm0
done
orvt_start_bg "$mods" "$ORVT_WORK/sim.log" "$orvsim" --udp --catalogue "$catalogue" "${sims[@]}"
orvt_wait_ready "$ORVT_WORK/sim.log" "$ORVT_LAST_PID" 60 || exit 1

# The generator is started by the benchmark once the first upgrade has ended; it ends by itself.
FWUP_IMAGE=$ORVT_WORK/fw.bin FWUP_SVR_IP=10.206.0.1 FWUP_MODULES="${pairs[*]}" \
  FLOOD_CMD="ip netns exec $flood $flood_udp 10.206.0.1 $rate $seconds $max" \
  FLOOD_DURING_S=${FLOOD_DURING_S:-5} QT_QPA_PLATFORM=offscreen \
  ip netns exec "$tool" "$bench" "$@"
rc=$?
for i in 1 2 3; do
  if cmp -s "$ORVT_WORK/image" "$ORVT_WORK/m$i.img"; then
    echo "M$i: the image is byte-identical"
  else
    echo "M$i: the image differs or is missing"
    rc=1
  fi
done
exit $rc
