#!/bin/bash
# orvctl with modules that share one address, as a batch fresh from the factory does, between
# network namespaces made here: every MAC that answers the search is listed, the shared address
# marked; nothing is written to or upgraded on such a module, and the refusal names both MACs,
# while the module alone at its address is written to. Nothing is sent on the machine's own
# network. Needs root; skipped otherwise.
# Usage: cli_shared_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" vt 10.207.1.1/24 "$NS_MOD" vm 10.207.1.2/24 || exit 1
ip -n "$NS_MOD" addr add 10.207.1.3/24 dev vm

start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module 'ip=10.207.1.2,mac=0A0000000D01,name=First' \
  --module 'ip=10.207.1.2,mac=0A0000000D02,name=Second,shares=1' \
  --module 'ip=10.207.1.3,mac=0A0000000D03,name=Alone'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
SLOW=(--wait-ms 3000 --timeout-ms 20000)
# The save commands (AT+WORD=...) that reached a module, AT+E aside.
saves() { grep 'RX [0-9A-F]* [0-9.:]* AT+[A-Z]*=' "$WORK/sim.log" | grep -vc ' AT+E='; }
REFUSED='MAC 0A0000000D0[12] answers from 10\.207\.1\.2:48899 as MAC 0A0000000D0[12] does: not sent'

run "search lists every module" 0 "${CTL[@]}" search --json --wait-ms 3000
check "both modules of the shared address, each naming the other" json_is '
  sorted((m["mac"], m["ip"], m.get("shared_with")) for m in d) == [
    ("0A0000000D01", "10.207.1.2", ["0A0000000D02"]), ("0A0000000D02", "10.207.1.2", ["0A0000000D01"]),
    ("0A0000000D03", "10.207.1.3", None)]'
run "search as text" 0 "${CTL[@]}" search --wait-ms 3000
check "the shared address marked" test "$(grep -c $'^10.207.1.2\t.*\tshared with 0A0000000D0[12]$' "$WORK/out")" = 2
check "the address alone not marked" grep -q $'^10.207.1.3\tAlone\t0A0000000D03\tV1.0\t10.207.1.1\t[0-9]*$' "$WORK/out"

before=$(saves)
run "set on the shared address" 1 "${CTL[@]}" set --ip 10.207.1.2 MID=Clash "${SLOW[@]}"
check "both MACs named" grep -q "$REFUSED" "$WORK/err"
check "nothing saved" test "$(saves)" = "$before"

printf 'AT+MID=Fleet\r\n' >"$WORK/fleet.txt"
run "apply to every module" 1 "${CTL[@]}" apply "$WORK/fleet.txt" --all --json "${SLOW[@]}"
check "the shared modules fail, the one alone is written" json_is '
  [(m["mac"], m["ok"], "answers from 10.207.1.2" in m.get("error", "")) for m in sorted(d, key=lambda m: m["mac"])] == [
    ("0A0000000D01", False, True), ("0A0000000D02", False, True), ("0A0000000D03", True, False)]'
check "no save reached the shared address" test "$(grep -c 'RX 0A0000000D0[12] .* AT+MID=' "$WORK/sim.log")" = 0
check "the module alone got its save" test "$(grep -c 'RX 0A0000000D03 .* AT+MID=Fleet' "$WORK/sim.log")" = 1

printf 'ORV1%s' "$(head -c 64 /dev/zero | tr '\0' 'x')" >"$WORK/fw.bin"
run "upgrade every module" 1 ip netns exec "$NS_TOOL" "$ORVCTL" fwup --all --search-ms 3000 --file "$WORK/fw.bin"
check "both MACs named" grep -q 'MAC 0A0000000D0[12] answers from 10\.207\.1\.2 as MAC 0A0000000D0[12] does: not upgraded' "$WORK/err"
finish
