#!/bin/bash
# orvctl fwup against simulated modules between network namespaces made here: the tool's, with
# two links (10.203.1.1 and 10.203.2.1, so it has two bindings), and the modules' on the second
# link. A module in upgrade mode drops its address and asks by BOOTP broadcast from 0.0.0.0:68,
# so the modules' namespace takes broadcasts to an interface without an address (rp_filter 0).
# Nothing is sent on the machine's own network. Needs root; skipped otherwise.
# Usage: cli_fwup_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/../cli/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

TAG="orvfw$$r$RANDOM"
NS_TOOL="${TAG}t"
NS_MOD="${TAG}m"
NS_OTHER="${TAG}o"
for ns in "$NS_TOOL" "$NS_MOD" "$NS_OTHER"; do
  ip netns add "$ns" || exit 1
  CLEANUP+=("ip netns del $ns")
  ip -n "$ns" link set lo up
done
ip -n "$NS_TOOL" link add va type veth peer name vo netns "$NS_OTHER" || exit 1
ip -n "$NS_TOOL" link add vb type veth peer name fm0 netns "$NS_MOD" || exit 1
ip -n "$NS_TOOL" addr add 10.203.1.1/24 dev va
ip -n "$NS_TOOL" addr add 10.203.2.1/24 dev vb
ip -n "$NS_OTHER" addr add 10.203.1.2/24 dev vo
for a in 11 12; do ip -n "$NS_MOD" addr add "10.203.2.$a/24" dev fm0; done
for s in all default; do
  ip netns exec "$NS_MOD" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"
done
ip -n "$NS_TOOL" link set va up
ip -n "$NS_TOOL" link set vb up
ip -n "$NS_OTHER" link set vo up
ip -n "$NS_MOD" link set fm0 up

# Firmware files: the 4-byte tag, then the image.
head -c 300000 /dev/urandom >"$WORK/image"
{ printf 'ORV1'; cat "$WORK/image"; } >"$WORK/fw.bin"
{ printf 'XXXX'; cat "$WORK/image"; } >"$WORK/other-tag.bin"
printf 'ORV1' >"$WORK/tag-only.bin"

start_sim "$WORK/sim.log" ip netns exec "$NS_MOD" -- --udp --trace \
  --module "ip=10.203.2.11,mac=0A00000000B1,name=M1,ifname=fm0,tag=ORV1,image-out=$WORK/m1.img" \
  --module "ip=10.203.2.12,mac=0A00000000B2,name=M2,ifname=fm0,tag=ORV1,image-out=$WORK/m2.img"
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" fwup)

bad_usage() {
  run "bad usage: $1" 2 "${CTL[@]}" "${@:2}"
}
bad_usage "MAC with 11 digits" --mac 0A00000000B --ip 10.203.2.11 --file "$WORK/fw.bin"
bad_usage "address with an empty part" --mac 0A00000000B1 --ip 10..203.2.11 --file "$WORK/fw.bin"
bad_usage "address with a leading zero" --mac 0A00000000B1 --ip 010.203.2.11 --file "$WORK/fw.bin"
bad_usage "missing file" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/none.bin"
bad_usage "file of 4 bytes" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/tag-only.bin"
bad_usage "local address that is not local" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/fw.bin" \
  --local 10.203.2.99
bad_usage "module given twice" --module 0A00000000B1,10.203.2.11 --module 0A00000000B2,10.203.2.11 \
  --file "$WORK/fw.bin"

run "upgrade of one module" 0 "${CTL[@]}" --mac 0a:00:00:00:00:b1 --ip 10.203.2.11 --file "$WORK/fw.bin" --json --log
check "the module keeps the file without its first four bytes" cmp -s "$WORK/image" "$WORK/m1.img"
check "JSON result" json_is 'd["result"] == "success" and d["step"] == 3 and d["bytes"] == 300000
  and d["local"] == "10.203.2.1" and d["note"] == "success" and d["seconds"] > 0'
check "the BOOTP reply left once, from the second address, port 67" \
  test "$(grep -c '^>\[Tx ->\]\[10.203.2.1:67 -> 255.255.255.255:68\]' "$WORK/err")" -ge 1
check "no BOOTP reply from the first address" bash -c "! grep -q '10.203.1.1:67 ->' '$WORK/err'"
check "steps on stderr" grep -q '^2. Verify upgrade info: success$' "$WORK/err"

run "another firmware tag" 1 "${CTL[@]}" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/other-tag.bin"
check "the step and its note" grep -q '2. Verify upgrade info: Firmware does not match' "$WORK/err"

rm -f "$WORK/m1.img" "$WORK/m2.img"
run "two modules at once" 0 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 --module 0A00000000B2,10.203.2.12 \
  --file "$WORK/fw.bin" --json
check "both images" bash -c "cmp -s '$WORK/image' '$WORK/m1.img' && cmp -s '$WORK/image' '$WORK/m2.img'"
check "a JSON array of two successes" json_is '[m["result"] for m in d] == ["success", "success"]'

# The upgrade server's BOOTP port held by another program: the cause names it.
hold_udp "$NS_TOOL" 0.0.0.0 67
run "BOOTP port held by another program" 1 "${CTL[@]}" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/fw.bin"
check "the holder named" grep -q "^orvctl: the upgrade server could not start on UDP ports 9, 67 and 69: Port is occupied; Port: 67; Process ID: $HOLDER; Path: /" "$WORK/err"

finish
