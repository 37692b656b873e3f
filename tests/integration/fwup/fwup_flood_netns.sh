#!/bin/bash
# orvctl fwup of a simulated module while a hostile neighbour on its LAN sends BOOTP, DHCP and
# TFTP packets of every kind, between network namespaces made here: the report must be the one of
# a quiet LAN. Nothing is sent on the machine's own network. Needs root; skipped otherwise.
# Usage: fwup_flood_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/../cli/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" vb 10.204.2.1/24 "$NS_MOD" fm0 10.204.2.11/24 || exit 1
ip -n "$NS_MOD" addr add 10.204.2.20/24 dev fm0
for s in all default; do
  ip netns exec "$NS_MOD" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"
done

head -c 300000 /dev/urandom >"$WORK/image"
{ printf 'ORV1'; cat "$WORK/image"; } >"$WORK/fw.bin"
# The module ignores its first upgrade-mode request: the first attempt waits its 3 s for BOOTP in
# the flood whatever the machine's speed, the second takes the image.
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" fwup --mac 0A00000000C1 --ip 10.204.2.11 --file "$WORK/fw.bin" --json --log
  --wait-s 3 --retries 1)

# flooded LABEL COUNT NEIGHBOUR-OPTIONS -- ORVCTL-OPTIONS: the upgrade while the neighbour floods,
# for at most 120 s and COUNT packets; the neighbour is stopped when the upgrade has ended.
flooded() {
  local label=$1 count=$2 opts=()
  shift 2
  while [[ $1 != -- ]]; do opts+=("$1"); shift; done
  shift
  rm -f "$WORK/m1.img"
  start_sim "$WORK/sim.log" "$NS_MOD" -- --udp \
    --module "ip=10.204.2.11,mac=0A00000000C1,name=M1,ifname=fm0,tag=ORV1,image-out=$WORK/m1.img,mode-drop=1"
  local sim=$ORVT_LAST_PID
  orvt_start_bg "$NS_MOD" "$WORK/neighbour.log" python3 "$(dirname "$0")/hostile_neighbour.py" fm0 10.204.2.20 \
    10.204.2.11 10.204.2.1 0A00000000C1 ORV1 120 "$count" "${opts[@]}"
  local neighbour=$ORVT_LAST_PID
  orvt_wait_ready "$WORK/neighbour.log" "$neighbour" 60 || exit 1
  run "$label" 0 "${CTL[@]}" "$@"
  kill -0 "$neighbour" 2>/dev/null || fail "$label: the neighbour stopped before the upgrade ended"
  orvt_stop "$neighbour"
  orvt_stop "$sim"
  check "the module keeps the image" cmp -s "$WORK/image" "$WORK/m1.img"
  check "the report of a quiet LAN" json_is 'd["result"] == "success" and d["step"] == 3 and d["bytes"] == 300000
    and d["note"] == "success" and d["attempts"] == 2'
  check "strangers counted in the log" grep -qE 'BOOTP requests of other modules or hosts were left alone' "$WORK/err"
}

flooded "upgrade with the MAC check, flooded" 60000 --
# At full speed: what the server cannot handle is counted and summed up per source, never told
# line by line, and the upgrade goes on as on a quiet LAN.
flooded "upgrade with the MAC check, flooded at full speed" 5000000 --flood --
check "refusals summed up per source" grep -qE '^[0-9,]+ requests refused from 10\.204\.2\.20 in the last 5 s$' "$WORK/err"
lines=$(grep -c 'Request from 10\.204\.2\.20:' "$WORK/err")
refused=$(grep -oE '^[0-9,]+ requests refused from 10\.204\.2\.20 ' "$WORK/err" | tr -d , | awk '{n += $1} END {print n + 0}')
check "most refusals counted, few told one by one ($lines told, $refused counted)" test "$refused" -gt $((10 * lines))
# One summary per source and period: made-up MACs from 0.0.0.0 are one source, not thousands.
summaries=$(grep -cE '^[0-9,]+ requests refused from ' "$WORK/err")
check "few summaries ($summaries)" test "$summaries" -le 30
# Without the MAC check a stranger asking for the right tag would be answered first: the
# neighbour leaves those out, everything else (a DHCP client's discover above all) stays.
flooded "upgrade without the MAC check, flooded" 60000 --no-right-tag -- --no-mac-check

finish
