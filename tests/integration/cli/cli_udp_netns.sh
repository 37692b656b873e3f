#!/bin/bash
# orvctl over UDP between two network namespaces made here: the tool's (one veth end) and the
# modules' (the other end, one address per module). Every orvctl and orvsim runs inside them;
# nothing is sent on the machine's own network. Needs root; skipped otherwise.
# Usage: cli_udp_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

orvt_ns_add t || exit 1
orvt_ns_add m || exit 1
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" vt 10.201.7.1/24 "$NS_MOD" vm 10.201.7.2/24 || exit 1
for a in 3 4; do ip -n "$NS_MOD" addr add "10.201.7.$a/24" dev vm; done

# Two modules on the search port; a third, slow one hears the search only on port 48900, so the
# searches on the usual port never see it.
start_sim "$WORK/sim.log" "$NS_MOD" -- --udp \
  --module 'ip=10.201.7.2,mac=0A0000000002,name=Al\pha,ver=V2.1' \
  --module 'ip=10.201.7.3,mac=0A0000000003,name="Lab, B",ver=V3'
start_sim "$WORK/slow.log" "$NS_MOD" -- --udp \
  --module 'ip=10.201.7.4,mac=0A0000000004,name=Slow,port=48900,delay-ms=5000'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")

run "search as JSON" 0 "${CTL[@]}" search --json --wait-ms 3000
check "both modules, plain text fields" json_is 'sorted(d, key=lambda m: m["ip"]) == [
  {"ip": "10.201.7.2", "name": "Al\\pha", "mac": "0A0000000002", "version": "V2.1", "local": "10.201.7.1", "binding": 0},
  {"ip": "10.201.7.3", "name": "\"Lab, B\"", "mac": "0A0000000003", "version": "V3", "local": "10.201.7.1", "binding": 0}]'

run "search as text" 0 "${CTL[@]}" search --wait-ms 3000
check "tab-separated line" has_line $'10.201.7.2\tAl\\\\pha\t0A0000000002\tV2.1\t10.201.7.1\t0' "$WORK/out"
check "two lines" test "$(wc -l <"$WORK/out")" = 2

run "get by MAC" 0 "${CTL[@]}" get --mac 0a:00:00:00:00:02 UART WANN --json --wait-ms 20000 --timeout-ms 20000
check "values" json_is 'd["UART"] == {"status": "osSuccess", "values": ["115200", "8", "NONE", "1", "NFC"]} and d["WANN"]["status"] == "osSuccess"'

run "set by IP" 0 "${CTL[@]}" set --ip 10.201.7.3 MID=NetName --wait-ms 20000 --timeout-ms 20000
check "status" has_line $'MID\tosSuccess' "$WORK/out"
run "get what was set" 0 "${CTL[@]}" get --ip 10.201.7.3 MID --wait-ms 20000 --timeout-ms 20000
check "value" has_line $'MID=NetName\tosSuccess' "$WORK/out"
run "the other module is unchanged" 0 "${CTL[@]}" get --ip 10.201.7.2 MID --wait-ms 20000 --timeout-ms 20000
check "value" has_line $'MID=SENode-100\tosSuccess' "$WORK/out"

run "send by MAC" 0 "${CTL[@]}" send --mac 0A0000000003 AT+VER --wait-ms 20000 --timeout-ms 20000
check "reply line" has_line '+VER:V3' "$WORK/out"

run "module not found" 1 "${CTL[@]}" get --mac 0A00000000FF UART --wait-ms 300
check "cause" grep -q 'no module with MAC 0A00000000FF answered the search' "$WORK/err"
run "no reply in time" 1 "${CTL[@]}" get --ip 10.201.7.4 --port 48900 UART --wait-ms 20000 --timeout-ms 300
check "waiting status" has_line $'UART=,,,,\tosWaitResult' "$WORK/out"

# Bad usage of the network commands (refused before any search).
while IFS='|' read -r label args; do
  eval "set -- $args"
  run "usage: $label" 2 "${CTL[@]}" "$@"
done <<'CASES'
port out of range|search --port 0
IP that is none|get --ip 10.201.7 UART
MAC that is none|get --mac 0A00000000 UART
search with arguments|search UART
time-out with search|search --timeout-ms 5
serial option with --ip|get --ip 10.201.7.2 --baud 9600
CASES

# A search port held by another program: the cause names it.
hold_udp "$NS_TOOL" 10.201.7.1 48901
run "search port held by another program" 1 "${CTL[@]}" search --port 48901 --wait-ms 300
check "the holder named" grep -q "^orvctl: cannot search: UDP port 48901 could not be bound on the local IPv4 addresses: Port is occupied; Port: 48901; Process ID: $HOLDER; Path: /" "$WORK/err"

finish
